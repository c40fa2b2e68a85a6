// Builds the tree of each image made by tools/make_fat_images.sh (and
// tools/make_fat_case_image.sh, tools/make_camera_names_card.sh) and compares it with the
// golden dump the script wrote: every live file with its content, name, folder and
// modification time, every deleted file whose clusters were left intact with its content
// and its name as a reader shows it.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "fat_golden_dump.h"
#include "fat_test_support.h"
#include "scan/scan_options.h"
#include "scanners/fat/fat_tree_builder.h"
#include "storage/devices/partition_device.h"

namespace velmora::test {
namespace {

struct ImageCase {
  const char* name;
  int64_t partitionStart;
  int64_t partitionSectors;
  FileSystemType type;
  const char* label;
  bool expectFragmented;  // the script's interleaved writes fragment "Fragmented Video.bin"
};

void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.name; }

class FATGoldenTest : public ::testing::TestWithParam<ImageCase> {};

TEST_P(FATGoldenTest, TreeMatchesGoldenDump) {
  const ImageCase& c = GetParam();
  auto disk = LoadImage(std::string("fat/") + c.name + ".img.gz");
  ASSERT_NE(disk, nullptr);
  const int64_t sectors = c.partitionSectors > 0 ? c.partitionSectors : disk->GetSectorCount();
  CPartitionDevice volume(disk.get(), c.partitionStart, sectors);
  const CFATSearchedPartitionInfo partition = MakeKnownFATPartition(c.type, 0, ScanOptions{});
  TreePtr root(BuildTreeFromBootSector(nullptr, partition, &volume, true));
  ASSERT_NE(root, nullptr);
  auto* fsRoot = static_cast<CFileSystemNode*>(root.get());
  EXPECT_EQ(fsRoot->GetFileSystemType(), c.type);
  ASSERT_NE(fsRoot->GetVolumeLabel(), nullptr);
  EXPECT_EQ(Utf16ToUtf8(fsRoot->GetVolumeLabel()), c.label);

  const auto nodes = NodesByPath(root.get());
  std::set<std::string> expectedLive;
  for (const GoldenFile& g : ReadGoldenDump(c.name)) {
    SCOPED_TRACE(g.state + " " + g.path);
    if (g.state == "overwritten") continue;
    const bool deleted = g.state == "deleted";
    if (!deleted) expectedLive.insert(g.path);
    auto [first, last] = nodes.equal_range(g.path);
    ASSERT_NE(first, last) << "missing from the tree";
    CFileNode* node = nullptr;
    for (auto it = first; it != last; ++it) {
      const bool nodeDeleted = (it->second->GetProperties()->GetState() & FILE_STATE_DELETED) != 0;
      if (nodeDeleted == deleted && !it->second->IsDirectory()) node = it->second;
    }
    ASSERT_NE(node, nullptr) << "no node in the expected state";
    IFileProperties* p = node->GetProperties();
    EXPECT_EQ(p->GetSize(), g.size);
    FileTime mtime = 0;
    EXPECT_EQ(*p->GetModificationTime(&mtime), FileTimeOf(g.mtime));
    const std::string content = ReadThroughRuns(volume, node);
    EXPECT_EQ(static_cast<int64_t>(content.size()), g.size);
    EXPECT_EQ(Sha256Hex(content), g.sha256);
  }
  // No live file the script did not write.
  for (const auto& [path, node] : nodes) {
    if (node->IsDirectory() || (node->GetProperties()->GetState() & FILE_STATE_DELETED) != 0) continue;
    EXPECT_TRUE(expectedLive.count(path) != 0) << "unexpected live file " << path;
  }
  if (c.expectFragmented) {
    auto it = nodes.find("Fragmented Video.bin");
    ASSERT_NE(it, nodes.end());
    EXPECT_GE(it->second->GetProperties()->GetDataRunList()->GetRunCount(), 2u);
  }
}

INSTANTIATE_TEST_SUITE_P(Images, FATGoldenTest,
                         ::testing::Values(ImageCase{"floppy_fat12", 0, 0, FS_FAT12, "FLOPPY", true},
                                           ImageCase{"card_fat16", 0, 0, FS_FAT16, "CARD16", true},
                                           ImageCase{"mbr_fat32", 8192, 90112, FS_FAT32, "MBR CARD 1", true},
                                           ImageCase{"bare_fat32", 0, 0, FS_FAT32, "BARE32", true},
                                           // 8.3 names in lower case keep their case (byte 12).
                                           ImageCase{"case_fat32", 0, 0, FS_FAT32, "CASE32", false},
                                           // Deleted camera photos under their guessed names.
                                           ImageCase{"camera_names_fat16", 0, 0, FS_FAT16, "CAMERA", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora::test
