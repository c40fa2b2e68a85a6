/*
 * Tests the guard that turns down a destination whose file system cannot hold a checked file of 4
 * GiB or more. GetFileSystemCode maps a Linux file system name to a number, FindCheckedLargeFile
 * walks the tree for the first such file, and CheckLargeFiles brings the two questions together.
 * The LargeFiles fixture builds a small tree, whose sizes and check marks the tests change before
 * each walk, and a fake volume that supplies the name and counts how often it is asked. Separate
 * tests cover a very deep tree, a null root and a node without properties.
 */
#include "app/large_file_check.h"

#include <gtest/gtest.h>

#include <string>

#include "app/fake_destination_volume.h"
#include "filetree/file_flags.h"
#include "filetree/file_node.h"
#include "filetree/tree_builder.h"

namespace velmora {
namespace {

// FAT stores a file's size in 32 bits, so 4 GiB - 1 is the largest that fits. The 64-bit operand
// is needed because shifting a plain int by 32 is undefined.
constexpr int64_t k4GiB = int64_t{1} << 32;

// Names match whole and without regard to case, and the FUSE forms get the code of the file system
// behind them. Everything else gives 7, including the empty name, a bare "fuseblk" that does not
// tell what it mounts, and near misses such as "vfat2" and "fat32".
TEST(GetFileSystemCode, LinuxNames) {
  const struct {
    const char* name;
    int32_t code;
  } rows[] = {
      {"vfat", 2},
      {"VFAT", 2},
      {"msdos", 1},
      {"fat", 1},
      {"umsdos", 1},
      {"exfat", 8},
      {"exFAT", 8},
      {"ntfs", 3},
      {"ntfs3", 3},
      {"ntfs-3g", 3},
      {"fuseblk.ntfs", 3},
      {"fuseblk.ntfs-3g", 3},
      {"fuse.lowntfs-3g", 3},
      {"fuse.exfat", 8},
      {"fuse.fusefat", 2},
      {"fuseblk", 7},
      {"fuse.sshfs", 7},
      {"ext4", 7},
      {"tmpfs", 7},
      {"btrfs", 7},
      {"", 7},
      {"vfat2", 7},
      {"fat32", 7},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(GetFileSystemCode(row.name), row.code);
  }
}

// Root "Root" > volume "1 FAT32" > folder "DCIM" > files; the big file's size and the
// check marks vary by row.
class LargeFiles : public testing::Test {
 protected:
  void SetUp() override {
    root_.reset(test::MakeRoot(u"Root", FILE_TREE_UNKNOWN_FILE_SYSTEM));
    volume_ = test::MakeRoot(u"1 FAT32", 2);
    root_->AppendChild(volume_);
    folder_ = test::AddFolder(volume_, u"DCIM");
    small_ = test::AddFile(folder_, u"a.jpg", 1000);
    big_ = test::AddFile(folder_, u"movie.mp4", k4GiB);
  }
  void Check(CFileNode* node, uint8_t state) { test::PropsOf(node)->SetCheckState(state); }
  // Marks are set node by node, so every level needs its own. The cast gives the list a single
  // element type, as volume_ has a more derived pointer type than the others.
  void CheckAll() {
    for (CFileNode* node : {static_cast<CFileNode*>(volume_), folder_, small_, big_}) Check(node, CHECK_FULL);
  }

  // The owning pointer. The node pointers below point into its tree and must not be used once it
  // is gone.
  TreePtr root_;
  CFileSystemNode* volume_ = nullptr;
  CFileNode* folder_ = nullptr;
  CFileNode* small_ = nullptr;
  CFileNode* big_ = nullptr;
  test::FakeDestinationVolume volumeInfo_;
};

// The limit is tested from both sides: 4 GiB fails on FAT and one byte less passes. The 6 GiB row
// catches a size cut to 32 bits, which would leave 2 GiB and pass.
TEST_F(LargeFiles, SizeAndFileSystemTable) {
  const struct {
    const char* name;
    int64_t size;
    const char* fileSystem;
    bool passes;
  } rows[] = {
      {"4 GiB on FAT32", k4GiB, "vfat", false},
      {"4 GiB on FAT16", k4GiB, "msdos", false},
      {"4 GiB on a FUSE FAT mount", k4GiB, "fuse.fusefat", false},
      {"4 GiB - 1 on FAT32", k4GiB - 1, "vfat", true},
      {"4 GiB on exFAT", k4GiB, "exfat", true},
      {"4 GiB on NTFS", k4GiB, "ntfs3", true},
      {"4 GiB on an unknown file system", k4GiB, "ext4", true},
      {"6 GiB on FAT32", 6 * (k4GiB / 4), "vfat", false},
  };
  CheckAll();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    test::PropsOf(big_)->SetSize(row.size);
    volumeInfo_.fileSystemName = row.fileSystem;
    EXPECT_EQ(CheckLargeFiles(root_.get(), "/dest", volumeInfo_), row.passes);
  }
}

TEST_F(LargeFiles, UncheckedNodesAreNotVisited) {
  volumeInfo_.fileSystemName = "vfat";
  CheckAll();
  // The folder stays checked, so it is entered and the file's own mark has to rule it out.
  Check(big_, CHECK_NONE);
  EXPECT_TRUE(CheckLargeFiles(root_.get(), "/dest", volumeInfo_));
  // An unchecked folder is not entered, whatever its children say.
  Check(big_, CHECK_FULL);
  Check(folder_, CHECK_NONE);
  EXPECT_EQ(FindCheckedLargeFile(root_.get()), nullptr);
  EXPECT_TRUE(CheckLargeFiles(root_.get(), "/dest", volumeInfo_));
  // A partly checked folder is entered.
  Check(folder_, CHECK_PARTIAL);
  EXPECT_EQ(FindCheckedLargeFile(root_.get()), big_);
  EXPECT_FALSE(CheckLargeFiles(root_.get(), "/dest", volumeInfo_));
}

TEST_F(LargeFiles, TheFileSystemIsAskedOnlyForALargeFile) {
  CheckAll();
  test::PropsOf(big_)->SetSize(k4GiB - 1);
  volumeInfo_.fileSystemName = "vfat";
  EXPECT_TRUE(CheckLargeFiles(root_.get(), "/dest", volumeInfo_));
  // The result would be true even if the volume had been asked, so the counter is what proves that
  // the walk comes first.
  EXPECT_EQ(volumeInfo_.nameQueries, 0);
}

TEST_F(LargeFiles, FirstLargeFileInSiblingOrderAndFoldersByAttribute) {
  CheckAll();
  // LATER comes after DCIM among the volume's children, so movie.mp4 is found first. Once that is
  // unchecked, the walk has to leave DCIM and go on to the next folder to reach second.bin.
  CFileNode* later = test::AddFolder(volume_, u"LATER");
  CFileNode* second = test::AddFile(later, u"second.bin", k4GiB);
  Check(later, CHECK_FULL);
  Check(second, CHECK_FULL);
  EXPECT_EQ(FindCheckedLargeFile(root_.get()), big_);
  Check(big_, CHECK_NONE);
  EXPECT_EQ(FindCheckedLargeFile(root_.get()), second);
  // A large folder entry is not a file: only its children count.
  test::PropsOf(later)->SetSize(k4GiB);
  Check(second, CHECK_NONE);
  EXPECT_EQ(FindCheckedLargeFile(root_.get()), nullptr);
}

TEST(LargeFilesDeepTree, DoesNotRecurse) {
  TreePtr root(test::MakeRoot(u"Root", FILE_TREE_UNKNOWN_FILE_SYSTEM));
  CFileNode* node = root.get();
  // A walk with one call per level would risk running out of stack at 200000 levels. Each folder
  // is checked on the way down, since an unchecked one would end the walk before it reached the
  // file at the bottom.
  for (int depth = 0; depth < 200000; ++depth) {
    node = test::AddFolder(node, u"d");
    test::PropsOf(node)->SetCheckState(CHECK_FULL);
  }
  CFileNode* big = test::AddFile(node, u"big", k4GiB);
  test::PropsOf(big)->SetCheckState(CHECK_FULL);
  EXPECT_EQ(FindCheckedLargeFile(root.get()), big);
}

TEST(LargeFilesEmpty, NothingToFind) {
  // A null root is allowed and means there is nothing to find.
  EXPECT_EQ(FindCheckedLargeFile(nullptr), nullptr);
  TreePtr root(test::MakeRoot(u"Root", FILE_TREE_UNKNOWN_FILE_SYSTEM));
  CFileNode* orphan = new CFileNode;  // no properties: nothing to check
  root->AppendChild(orphan);
  EXPECT_EQ(FindCheckedLargeFile(root.get()), nullptr);
}

}  // namespace
}  // namespace velmora
