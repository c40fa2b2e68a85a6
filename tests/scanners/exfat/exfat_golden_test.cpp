// Builds the tree of each image made by tools/make_exfat_images.sh and compares it with the
// golden dump the script wrote: every live file with its content, name, folder and
// modification time; every deleted file whose clusters are intact with its content too; a
// deleted fragmented file with its name and size.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "filetree/file_flags.h"
#include "filetree/file_system_node.h"
#include "scanners/exfat/exfat_tree_builder.h"
#include "scanners/fat/fat_golden_dump.h"
#include "scanners/fat/fat_test_support.h"
#include "storage/devices/volume_dev.h"
#include "storage/tables/file_system_type.h"

namespace velmora::test {
namespace {

struct ImageCase {
  const char* name;
  int64_t volumeStart;
  const char* label;
};

void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.name; }

class ExFATGoldenTest : public ::testing::TestWithParam<ImageCase> {};

bool IsDeleted(CFileNode* node) { return (node->GetProperties()->GetState() & FILE_STATE_DELETED) != 0; }

TEST_P(ExFATGoldenTest, TreeMatchesGoldenDump) {
  const ImageCase& c = GetParam();
  auto disk = LoadImage(std::string("exfat/") + c.name + ".img.gz");
  ASSERT_NE(disk, nullptr);
  CVolumeDev volume(disk.get(), c.volumeStart);
  ExFATTreeOptions options;
  options.deviceStartSector = c.volumeStart;
  TreePtr root(BuildExFATTree(&volume, nullptr, options));
  ASSERT_NE(root, nullptr);
  auto* fsRoot = static_cast<CFileSystemNode*>(root.get());
  EXPECT_EQ(fsRoot->GetFileSystemType(), FS_EXFAT);
  EXPECT_EQ(NameOf(fsRoot), "1 exFAT");
  ASSERT_NE(fsRoot->GetVolumeLabel(), nullptr);
  EXPECT_EQ(Utf16ToUtf8(fsRoot->GetVolumeLabel()), c.label);

  const auto nodes = NodesByPath(root.get());
  std::set<std::string> expectedLive;
  for (const GoldenFile& g : ReadGoldenDump(c.name, "exfat")) {
    SCOPED_TRACE(g.state + " " + g.path);
    const bool deleted = g.state != "existing";
    const bool folder = g.sha256 == "-";
    if (!deleted) expectedLive.insert(g.path);
    auto [first, last] = nodes.equal_range(g.path);
    ASSERT_NE(first, last) << "missing from the tree";
    CFileNode* node = nullptr;
    for (auto it = first; it != last; ++it) {
      if (IsDeleted(it->second) == deleted && it->second->IsDirectory() == folder) node = it->second;
    }
    ASSERT_NE(node, nullptr) << "no node in the expected state";
    if (folder) continue;
    IFileProperties* p = node->GetProperties();
    EXPECT_EQ(p->GetSize(), g.size);
    FileTime mtime = 0;
    EXPECT_EQ(*p->GetModificationTime(&mtime), FileTimeOf(g.mtime));
    if (g.state == "deleted-fragmented") continue;
    const std::string content = ReadThroughRuns(*disk, node);
    EXPECT_EQ(static_cast<int64_t>(content.size()), g.size);
    EXPECT_EQ(Sha256Hex(content), g.sha256);
  }
  // No live file or folder the script did not write.
  for (const auto& [path, node] : nodes) {
    if (IsDeleted(node)) continue;
    EXPECT_TRUE(expectedLive.count(path) != 0) << "unexpected live entry " << path;
  }
}

INSTANTIATE_TEST_SUITE_P(Images, ExFATGoldenTest,
                         ::testing::Values(ImageCase{"exfat_files", 0, "VelmoraEX"},
                                           ImageCase{"exfat_mbr", 2048, "CardMBR"},
                                           ImageCase{"exfat_gpt", 2048, "CardGPT"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The interleaved writes gave the live file several runs, read through its FAT chain; the
// big file written in one go lies in one run with the no-FAT-chain flag.
TEST(ExFATImage, FragmentedAndContiguousFilesHaveTheirRuns) {
  auto disk = LoadImage("exfat/exfat_files.img.gz");
  ASSERT_NE(disk, nullptr);
  TreePtr root(BuildExFATTree(disk.get(), nullptr));
  ASSERT_NE(root, nullptr);
  const auto nodes = NodesByPath(root.get());
  ASSERT_EQ(nodes.count("fragA.bin"), 1u);
  EXPECT_GE(nodes.find("fragA.bin")->second->GetProperties()->GetDataRunList()->GetRunCount(), 2u);
  ASSERT_EQ(nodes.count("video.mp4"), 1u);
  EXPECT_EQ(nodes.find("video.mp4")->second->GetProperties()->GetDataRunList()->GetRunCount(), 1u);
  ASSERT_EQ(nodes.count("empty.txt"), 1u);
  EXPECT_EQ(nodes.find("empty.txt")->second->GetProperties()->GetDataRunList()->GetRunCount(), 0u);
}

// Without existing files only the deleted ones remain, with the live folders on their way.
TEST(ExFATImage, DeletedOnlyListingKeepsFoldersOnTheWay) {
  auto disk = LoadImage("exfat/exfat_files.img.gz");
  ASSERT_NE(disk, nullptr);
  ExFATTreeOptions options;
  options.listExisting = false;
  TreePtr root(BuildExFATTree(disk.get(), nullptr, options));
  ASSERT_NE(root, nullptr);
  std::set<std::string> paths;
  for (const auto& [path, node] : NodesByPath(root.get())) {
    EXPECT_TRUE(IsDeleted(node)) << path;
    paths.insert(path);
  }
  EXPECT_EQ(paths, (std::set<std::string>{"fragB.bin", "gone.jpg", "old_trip", "old_trip/beach.jpg",
                                          "old_trip/diary.txt"}));
}

}  // namespace
}  // namespace velmora::test
