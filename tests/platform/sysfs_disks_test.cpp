// The sysfs readers of the drive list over a made-up sysfs tree: partitions by start sector,
// sizes, holders, floppy drives, and the mount point of a device number or a FUSE source.
#include "platform/sysfs_disks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "unique_name.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

// Every test gets its own folder in the temp directory as the sysfs root. The readers take that
// root as an argument, so the disks of the machine running the tests cannot change a result.
class FakeSysBlock : public testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / test::UniqueName("velmora-sysfs");
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  // Creates the parent folders first, because an ofstream cannot. The added newline matches real
  // sysfs attributes, so a reader has to drop it: the backing file below is stored as
  // "/srv/card.img\n" but must compare equal without the line end.
  void Write(const fs::path& relative, const std::string& text) {
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative) << text << "\n";
  }
  fs::path root_;
};

TEST_F(FakeSysBlock, PartitionsComeInStartOrderWithTheirDeviceNumbers) {
  Write("sdb/size", "62333952");
  Write("sdb/sdb2/partition", "2");
  Write("sdb/sdb2/start", "206848");
  Write("sdb/sdb2/size", "1000");
  Write("sdb/sdb2/dev", "8:18");
  Write("sdb/sdb1/partition", "1");
  Write("sdb/sdb1/start", "2048");
  Write("sdb/sdb1/size", "204800");
  Write("sdb/sdb1/dev", "8:17");
  // This folder has a size but no partition file, so it must not be counted; with sdb3 also
  // dropped, five subfolders' worth of guesswork comes down to sdb1 and sdb2.
  Write("sdb/queue/size", "not a partition");
  Write("sdb/sdb3/partition", "3");  // no start: left out
  const auto parts = ListKernelPartitions("sdb", root_.string());
  // An assert, not an expect: the lines below index parts[0] and parts[1] and would read past the
  // end of a shorter list.
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].name, "sdb1");
  EXPECT_EQ(parts[0].startSector, 2048);
  EXPECT_EQ(parts[0].sectorCount, 204800);
  EXPECT_EQ(parts[0].device, (DeviceNumber{8, 17}));
  EXPECT_EQ(parts[1].name, "sdb2");
  EXPECT_EQ(SysfsDiskSectors("sdb", root_.string()), 62333952);
  EXPECT_EQ(SysfsDiskSectors("sdz", root_.string()), 0);
}

TEST_F(FakeSysBlock, HoldersFloppiesAndBackingFiles) {
  // Directory iteration has no guaranteed order, so with two holders the answer must not depend on
  // it: dm-1 is expected although dm-3 is written first.
  Write("sdc1/holders/dm-3/dev", "254:3");
  Write("sdc1/holders/dm-1/dev", "254:1");
  Write("fd0/size", "2880");
  Write("fd1/size", "2880");
  // Starts with "fd" but has no number after it, so the floppy list must leave it out.
  Write("fdx/size", "1");
  Write("loop4/loop/backing_file", "/srv/card.img");
  EXPECT_EQ(FirstHolder("sdc1", root_.string()), "dm-1");
  EXPECT_EQ(FirstHolder("sdd1", root_.string()), "");
  EXPECT_EQ(ListFloppyDrives(root_.string()), (std::vector<std::string>{"fd0", "fd1"}));
  EXPECT_EQ(LoopBackingFile("loop4", root_.string()), "/srv/card.img");
  EXPECT_EQ(LoopBackingFile("sdc", root_.string()), "");
}

struct MountCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits or
  // underscores.
  const char* name;
  DeviceNumber device;
  const char* devicePath;
  const char* mountPoint;
};

class MountPointOfTest : public testing::TestWithParam<MountCase> {};

TEST_P(MountPointOfTest, FindsWhereTheDeviceIsMounted) {
  // The fourth field is the root inside the file system. Device 8:17 matches two lines: the first
  // has root /sub and is passed over, the second has root / and gives /media/CARD.
  const std::vector<MountEntry> mounts = ParseMountInfo(
      "30 1 8:17 /sub /mnt/bind rw - vfat /dev/sdb1 rw\n"
      "31 1 8:17 / /media/CARD rw - vfat /dev/sdb1 rw\n"
      "32 1 0:55 / /media/ntfs rw - fuseblk /dev/null rw\n");
  EXPECT_EQ(MountPointOf(mounts, GetParam().device, GetParam().devicePath), GetParam().mountPoint);
}

INSTANTIATE_TEST_SUITE_P(Mounts, MountPointOfTest,
                         testing::Values(
                             // The bind mount of a subfolder is not where the volume is.
                             MountCase{"ByDeviceNumber", {8, 17}, "", "/media/CARD"},
                             // FUSE file systems carry an anonymous number: matched by source.
                             MountCase{"FuseBySource", {7, 1}, "/dev/null", "/media/ntfs"},
                             MountCase{"NotMounted", {8, 33}, "/dev/does-not-exist", ""}),
                         [](const testing::TestParamInfo<MountCase>& info) { return info.param.name; });

}  // namespace
}  // namespace velmora::platform
