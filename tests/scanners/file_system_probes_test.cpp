/*
 * Exercises file system recognition on two levels: single probes against a floppy image and
 * doctored copies of it, and the whole partition analysis against five disk images. The probe
 * steps form an ordered list that the analyser takes over, so a sector fitting two descriptions
 * gets the type of the earlier step. The image tests run one body over a table of expected
 * partitions, then read through each record's own device to check that it is offset to the volume.
 */
#include "scanners/file_system_probes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "storage/devices/disk_dev.h"
#include "storage/tables/partition_table_analyze.h"
#include "support/image_fixture.h"
#include "support/memory_dev.h"

namespace velmora {
namespace {

TEST(FileSystemProbes, StepsInOrder) {
  const std::vector<FileSystemProbeStep> steps = MakeFileSystemProbeSteps();
  ASSERT_EQ(steps.size(), 4u);
  EXPECT_STREQ(steps[0].name, "NTFS");
  EXPECT_STREQ(steps[1].name, "FAT");
  EXPECT_STREQ(steps[2].name, "exFAT");
  EXPECT_STREQ(steps[3].name, "BitLocker");
}

TEST(FileSystemProbes, FatProbeNeedsFourReadableSectors) {
  test::ImageFixture image("partitions/floppy_fat12.img.gz");
  ASSERT_TRUE(image.Ok()) << image.Error();
  CDiskDev disk(image.Path());
  ASSERT_EQ(disk.GetSectorCount(), 2880);
  FileSystemProbe probe;
  ASSERT_TRUE(ProbeFATFileSystem(disk, 0, probe));
  EXPECT_EQ(probe.fileSystemType, FS_FAT12);
  EXPECT_EQ(probe.totalSectors, 2880);
  // The boot sector alone is not enough when the sectors after it cannot be read.
  test::FaultyDev faulty(2880, 3, 1);
  std::vector<uint8_t> boot(SECTOR_SIZE);
  ASSERT_TRUE(disk.ReadSectors(boot.data(), 0, 1));
  std::memcpy(faulty.Sector(0), boot.data(), boot.size());
  // Starts with no type, so the check after the failed probe shows that a rejected volume leaves
  // no half-filled result behind.
  FileSystemProbe untouched;
  EXPECT_FALSE(ProbeFATFileSystem(faulty, 0, untouched));
  EXPECT_EQ(untouched.fileSystemType, FS_UNKNOWN);
}

TEST(FileSystemProbes, MswinOemNameOnAValidFatIsFat) {
  test::ImageFixture image("partitions/floppy_fat12.img.gz");
  ASSERT_TRUE(image.Ok()) << image.Error();
  CDiskDev disk(image.Path());
  const int64_t sectors = disk.GetSectorCount();
  test::MemoryDev copy(sectors);
  ASSERT_TRUE(disk.ReadSectors(copy.Bytes().data(), 0, sectors));
  // The name fills bytes 3 to 10 and leaves the rest of the boot sector intact, so the FAT step,
  // which comes before BitLocker, can still accept it.
  std::memcpy(copy.Sector(0) + 3, "MSWIN4.1", 8);
  CPartitionTableAnalyze analyser(MakeFileSystemProbeSteps());
  FileSystemProbe probe;
  ASSERT_TRUE(analyser.ProbeFileSystem(probe, &copy, 0));
  EXPECT_EQ(probe.fileSystemType, FS_FAT12);
  // Once the FAT test fails (no type text), the same OEM name reads as BitLocker.
  std::memset(copy.Sector(0) + 54, 0, 8);
  ASSERT_EQ(copy.Sector(0)[11], 0);  // the ninth byte: the low byte of 512 bytes per sector
  // The same probe object is used again, still holding FS_FAT12 from the first call, so this call
  // must replace the type.
  ASSERT_TRUE(analyser.ProbeFileSystem(probe, &copy, 0));
  EXPECT_EQ(probe.fileSystemType, FS_BITLOCKER);
}

struct Expected {
  int64_t start;
  int64_t count;
  int32_t type;
};

// The name becomes part of the test's name, so it must be unique and made only of letters, digits
// or underscores.
struct ImageCase {
  const char* name;
  const char* fixture;
  std::vector<Expected> partitions;
};

class AnalyzeImageTest : public testing::TestWithParam<ImageCase> {};

// The starts, sizes and types that tools/make_partition_images.sh asked the tools for.
TEST_P(AnalyzeImageTest, FindsWhatTheToolsMade) {
  const ImageCase& c = GetParam();
  test::ImageFixture image(std::string("partitions/") + c.fixture);
  ASSERT_TRUE(image.Ok()) << image.Error();
  CDiskDev disk(image.Path());
  ASSERT_GT(disk.GetSectorCount(), 0);
  CPartitionTableAnalyze analyser(MakeFileSystemProbeSteps());
  PartitionRecordList records;
  // Must stop the test on a mismatch, because the loop below uses the record index to reach into
  // the expected list.
  ASSERT_EQ(analyser.AnalyzeDisk(&disk, records), static_cast<int>(c.partitions.size()));
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(records[i]->startSector, c.partitions[i].start);
    EXPECT_EQ(records[i]->sectorCount, c.partitions[i].count);
    EXPECT_STREQ(GetFileSystemName(records[i]->fileSystemType), GetFileSystemName(c.partitions[i].type));
    // Fatal because the device is dereferenced just below.
    ASSERT_NE(records[i]->device, nullptr);
    // The partition device's sector 0 is the volume's boot sector.
    std::vector<uint8_t> boot(SECTOR_SIZE);
    ASSERT_TRUE(records[i]->device->ReadSectors(boot.data(), 0, 1));
    EXPECT_EQ(boot[510], 0x55);
    EXPECT_EQ(boot[511], 0xAA);
  }
}

// Starts and counts are in sectors. In the GPT case the first volume ends at 2048 + 16384 = 18432,
// exactly where the second starts; the MBR volumes have gaps of 2048 sectors between them. The
// bare images have no table, so their single volume starts at sector 0.
INSTANTIATE_TEST_SUITE_P(
    Table, AnalyzeImageTest,
    testing::Values(ImageCase{"MbrWithExtendedChain",
                              "mbr_extended.img.gz",
                              {{2048, 16384, FS_FAT16},
                               {20480, 8192, FS_FAT12},
                               {30720, 8192, FS_FAT12},
                               {40960, 6144, FS_FAT12}}},
                    ImageCase{"Gpt", "gpt_two.img.gz", {{2048, 16384, FS_FAT16}, {18432, 8192, FS_FAT12}}},
                    ImageCase{"BareFat32", "bare_fat32.img.gz", {{0, 81920, FS_FAT32}}},
                    ImageCase{"BareFat16", "bare_fat16.img.gz", {{0, 32768, FS_FAT16}}},
                    ImageCase{"FloppyFat12", "floppy_fat12.img.gz", {{0, 2880, FS_FAT12}}}),
    [](const testing::TestParamInfo<ImageCase>& info) { return info.param.name; });

}  // namespace
}  // namespace velmora
