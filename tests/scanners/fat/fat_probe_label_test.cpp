// The FAT probe step names FAT volumes with their type and the label of their root
// directory, as the partition analysis (and so "velmora info") reports them.
#include <gtest/gtest.h>

#include <cstring>

#include "fat_entry_bytes.h"
#include "fat_test_support.h"
#include "filetree/utf.h"
#include "scanners/fat/fat_boot_sector.h"
#include "scanners/fat/fat_volume_label.h"
#include "scanners/file_system_probes.h"
#include "storage/devices/partition_device.h"
#include "storage/tables/partition_table_analyze.h"

namespace velmora::test {
namespace {

// Follows the volume label from the root directory to the results that report it. The table rows
// probe an image at a start sector and compare type and label, and one test takes the partitioned
// image through CPartitionTableAnalyze with the standard probe steps. The remaining tests patch
// directory or FAT bytes of a freshly loaded image in memory, then read the label again to see
// where the search skips, stops or gives up.
struct LabelCase {
  const char* name;
  const char* image;
  int64_t start;
  FileSystemType type;
  const char* label;
};

void PrintTo(const LabelCase& c, std::ostream* os) { *os << c.name; }

class ProbeLabelTest : public ::testing::TestWithParam<LabelCase> {};

TEST_P(ProbeLabelTest, TypeAndLabel) {
  const LabelCase& c = GetParam();
  auto dev = LoadImage(c.image);
  ASSERT_NE(dev, nullptr);
  FileSystemProbe probe;
  ASSERT_TRUE(ProbeFATFileSystem(*dev, c.start, probe));
  EXPECT_EQ(probe.fileSystemType, c.type);
  EXPECT_EQ(Utf16ToUtf8(probe.volumeLabel), c.label);
}

INSTANTIATE_TEST_SUITE_P(
    Images, ProbeLabelTest,
    ::testing::Values(LabelCase{"floppy", "fat/floppy_fat12.img.gz", 0, FS_FAT12, "FLOPPY"},
                      LabelCase{"card16", "fat/card_fat16.img.gz", 0, FS_FAT16, "CARD16"},
                      LabelCase{"mbr32", "fat/mbr_fat32.img.gz", 8192, FS_FAT32, "MBR CARD 1"},
                      LabelCase{"bare32", "fat/bare_fat32.img.gz", 0, FS_FAT32, "BARE32"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProbeLabel, PartitionAnalysisReportsTheLabelOfTheMBRPartition) {
  auto dev = LoadImage("fat/mbr_fat32.img.gz");
  ASSERT_NE(dev, nullptr);
  CPartitionTableAnalyze analyser(MakeFileSystemProbeSteps());
  PartitionRecordList records;
  // Fatal on a mismatch, because the lines below index records[0].
  ASSERT_EQ(analyser.AnalyzeDisk(dev.get(), records), 1);
  EXPECT_EQ(records[0]->startSector, 8192);
  EXPECT_EQ(records[0]->fileSystemType, FS_FAT32);
  EXPECT_EQ(Utf16ToUtf8(records[0]->volumeLabel), "MBR CARD 1");
}

// Each test gets its own copy of the floppy image, so patches do not carry over from one test to
// the next.
class FloppyLabelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dev = LoadImage("fat/floppy_fat12.img.gz");
    ASSERT_NE(dev, nullptr);
    // A byte offset, not a sector number: the tests add multiples of 32 to it to reach the
    // directory slots.
    root = FATBootSector(ByteSpan(dev->Bytes()).first(512)).RootDirSector(0) * 512;
  }
  std::optional<std::u16string> Label() {
    // The boot sector is parsed anew on each call, and the directory is read from the device, so a
    // patch made between two calls takes effect.
    return ReadFATVolumeLabel(*dev, 0, FATBootSector(ByteSpan(dev->Bytes()).first(512)));
  }
  std::unique_ptr<MemoryDev> dev;
  int64_t root = 0;
};

TEST_F(FloppyLabelTest, DeletedLabelIsSkippedAndAnInvalidEntryEndsTheSearch) {
  // Makes sure that slot 0 really holds the image's own label; overwriting some other entry would
  // leave a second label to be found.
  ASSERT_EQ(dev->Bytes()[root + 11], 0x08);
  EntryBytes old = ShortEntry("OLD NAME   ", 0x08, 0, 0);
  // The attribute stays 0x08, so only the deletion mark in byte 0 tells this label from a live
  // one.
  old[0] = 0xE5;
  const EntryBytes live = ShortEntry("NEW NAME   ", 0x08, 0, 0);
  std::memcpy(dev->Bytes().data() + root, old.data(), 32);
  std::memcpy(dev->Bytes().data() + root + 64, live.data(), 32);
  ASSERT_TRUE(Label());
  EXPECT_EQ(Utf16ToUtf8(*Label()), "NEW NAME");
  dev->Bytes()[root + 32] = ' ';  // an entry with a leading space ends the directory
  // NEW NAME still stands in slot 2, so finding nothing shows that the search ended at slot 1
  // before reaching it.
  EXPECT_FALSE(Label());
}

TEST_F(FloppyLabelTest, UnreadableRootGivesNoLabel) {
  // Only the first root directory sector is made to fail. The boot sector stays readable, so the
  // probe must still succeed and report the type.
  FaultyDev faulty(dev->GetSectorCount(), root / 512, 1);
  std::memcpy(faulty.Bytes().data(), dev->Bytes().data(), dev->Bytes().size());
  FileSystemProbe probe;
  ASSERT_TRUE(ProbeFATFileSystem(faulty, 0, probe));
  EXPECT_EQ(probe.fileSystemType, FS_FAT12);
  EXPECT_TRUE(probe.volumeLabel.empty());
}

TEST(FAT32Label, LoopingRootChainEnds) {
  auto dev = LoadImage("fat/bare_fat32.img.gz");
  ASSERT_NE(dev, nullptr);
  const FATBootSector boot(ByteSpan(dev->Bytes()).first(512));
  // Cluster numbers begin at 2, so cluster 2 lies at the first data sector and cluster 3 one
  // cluster after it.
  const int64_t rootBytes =
      (boot.FirstDataSector(0) + (boot.RootCluster() - 2) * boot.SectorsPerCluster()) * 512;
  // The label moves out of the first root cluster, whose entries become deleted files, and
  // the root cluster's FAT entry points at itself.
  for (int64_t at = rootBytes; at < rootBytes + boot.SectorsPerCluster() * 512; at += 32) {
    // Filling every slot leaves no zero byte that would mark the end of the directory, so the
    // search has to go on to the FAT chain.
    const EntryBytes filler = ShortEntry(
        "\xE5"
        "ILLER  TXT",
        0x20, 9, 10);
    std::memcpy(dev->Bytes().data() + at, filler.data(), 32);
  }
  // A FAT32 entry takes four bytes: for root cluster 2 it starts at byte 8 of the FAT.
  const int64_t fatEntry = boot.FirstFATSector(0) * 512 + boot.RootCluster() * 4;
  for (int i = 0; i < 4; ++i)
    dev->Bytes()[fatEntry + i] = static_cast<uint8_t>(boot.RootCluster() >> (8 * i));
  // A search that followed the chain without a bound would hang here instead of failing.
  EXPECT_FALSE(ReadFATVolumeLabel(*dev, 0, boot));
}

}  // namespace
}  // namespace velmora::test
