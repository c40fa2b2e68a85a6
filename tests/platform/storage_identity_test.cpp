#include "platform/storage_identity.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/mount_table.h"
#include "platform/unique_name.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;
using Disks = std::vector<std::string>;

// A made-up /sys with the block-device shapes the kernel builds:
//   sdb (8:16) with partitions sdb1 (8:17) and sdb2 (8:18)
//   dm-0 (253:0) on sdb2, md0 (9:0) on dm-0 and sdc (8:32)
//   loop0 (7:0) backed by a file in this test's folder, whose own file system is known
//     as the disk "hostdisk"
//   loop1 (7:1) whose backing file was deleted
//   loop2 (7:2) with a partition loop2p1 (259:0), over the same file as loop0
//   loop3 (7:3) over the same file at an offset (losetup -o), as over one of its partitions
class FakeSysfs : public testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() / test::UniqueName("velmora-sysfs");
    sys_ = base_ / "sys";
    AddDevice("devices/pci0000:00/host0/block/sdb", "8:16");
    AddDevice("devices/pci0000:00/host0/block/sdb/sdb1", "8:17", true);
    AddDevice("devices/pci0000:00/host0/block/sdb/sdb2", "8:18", true);
    AddDevice("devices/pci0000:00/host1/block/sdc", "8:32");
    AddDevice("devices/virtual/block/dm-0", "253:0");
    AddSlave("devices/virtual/block/dm-0", "devices/pci0000:00/host0/block/sdb/sdb2");
    AddDevice("devices/virtual/block/md0", "9:0");
    AddSlave("devices/virtual/block/md0", "devices/virtual/block/dm-0");
    AddSlave("devices/virtual/block/md0", "devices/pci0000:00/host1/block/sdc");

    backing_ = base_ / "card.img";
    std::ofstream(backing_) << "image";
    const std::optional<DeviceNumber> host = FileSystemDeviceOf(backing_.string());
    ASSERT_TRUE(host.has_value());
    AddDevice("devices/virtual/block/hostdisk", host->Text());

    AddDevice("devices/virtual/block/loop0", "7:0");
    SetBackingFile("devices/virtual/block/loop0", backing_.string());
    AddDevice("devices/virtual/block/loop1", "7:1");
    SetBackingFile("devices/virtual/block/loop1", (base_ / "gone.img").string() + " (deleted)");
    AddDevice("devices/virtual/block/loop2", "7:2");
    SetBackingFile("devices/virtual/block/loop2", backing_.string());
    AddDevice("devices/virtual/block/loop2/loop2p1", "259:0", true);
    AddDevice("devices/virtual/block/loop3", "7:3");
    SetBackingFile("devices/virtual/block/loop3", backing_.string());
    std::ofstream(sys_ / "devices/virtual/block/loop3/loop/offset") << "1048576\n";
  }
  void TearDown() override { fs::remove_all(base_); }

  // The link target is relative to dev/block, so ../../ leads back to the tree's root. Creating a
  // link throws if the number is already taken; a test that reuses a number must remove the old
  // link first.
  void AddDevice(const std::string& folder, const std::string& number, bool partition = false) {
    fs::create_directories(sys_ / folder);
    if (partition) std::ofstream(sys_ / folder / "partition") << "1\n";
    fs::create_directories(sys_ / "dev" / "block");
    fs::create_directory_symlink(fs::path("../..") / folder, sys_ / "dev" / "block" / number);
  }
  // The link carries the last part of the slave's path as its name, and its target may be a
  // partition as well as a whole disk, as with sdb2 under dm-0.
  void AddSlave(const std::string& folder, const std::string& slaveFolder) {
    fs::create_directories(sys_ / folder / "slaves");
    const fs::path link = sys_ / folder / "slaves" / fs::path(slaveFolder).filename();
    fs::create_directory_symlink(sys_ / slaveFolder, link);
  }
  void SetBackingFile(const std::string& folder, const std::string& file) {
    fs::create_directories(sys_ / folder / "loop");
    std::ofstream(sys_ / folder / "loop" / "backing_file") << file << "\n";
  }

  fs::path base_;
  fs::path sys_;
  fs::path backing_;
};

TEST_F(FakeSysfs, DiskOfADeviceNumber) {
  const SysfsBlockTree tree(sys_.string());
  const struct {
    DeviceNumber device;
    // A partition answers with the disk whose folder contains it, so 259:0, which is loop2p1,
    // gives loop2. A mapped device such as dm-0 answers with itself here, without a look at its
    // slaves. 9:9 has no link and gives an empty name.
    const char* disk;
  } rows[] = {
      {{8, 16}, "sdb"},   {{8, 17}, "sdb"},    {{8, 18}, "sdb"},  {{8, 32}, "sdc"},
      {{253, 0}, "dm-0"}, {{259, 0}, "loop2"}, {{7, 0}, "loop0"}, {{9, 9}, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.device.Text());
    EXPECT_EQ(tree.DiskOf(row.device), row.disk);
    EXPECT_EQ(tree.Knows(row.device), std::string(row.disk) != "");
  }
}

TEST_F(FakeSysfs, DisksBeneathFollowSlavesAndBackingFiles) {
  const SysfsBlockTree tree(sys_.string());
  const struct {
    const char* name;
    DeviceNumber device;
    Disks disks;
  } rows[] = {
      {"partition", {8, 17}, {"sdb"}},
      {"device-mapper on a partition", {253, 0}, {"dm-0", "sdb"}},
      {"md on device-mapper and a disk", {9, 0}, {"dm-0", "md0", "sdb", "sdc"}},
      // Every loop device over one file holds the same data, at any offset.
      {"loop over a file", {7, 0}, {"hostdisk", "loop0", "loop2", "loop3"}},
      {"loop whose file was deleted", {7, 1}, {"loop1"}},
      {"partition of a loop device", {259, 0}, {"hostdisk", "loop0", "loop2", "loop3"}},
      {"offset loop over a partition of the file", {7, 3}, {"hostdisk", "loop0", "loop2", "loop3"}},
      {"unknown", {9, 9}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(tree.DisksBeneath(row.device, {}), row.disks);
  }
}

TEST_F(FakeSysfs, DisksHoldingAPathByItsDeviceNumber) {
  const SysfsBlockTree tree(sys_.string());
  EXPECT_EQ(tree.DisksHoldingPath(backing_.string(), {}), (Disks{"hostdisk"}));
  // Neither the file nor its folder exists, so there is no device number to start from.
  EXPECT_EQ(tree.DisksHoldingPath((base_ / "missing" / "x").string(), {}), Disks{});
}

// A FUSE or btrfs mount has a device number sysfs does not know; its mount's source names
// the block device instead.
TEST_F(FakeSysfs, AnonymousDeviceNumbersGoThroughTheMountSource) {
  // Any block device of the running system stands for the mount's source; the fake sysfs
  // knows its number as a partition of sdc.
  std::string blockPath;
  std::optional<DeviceNumber> blockNumber;
  std::error_code ec;
  // The error code keeps an unreadable /dev from throwing; the loop then ends and the test is
  // skipped.
  for (fs::directory_iterator it("/dev", ec), end; !ec && it != end; it.increment(ec)) {
    blockNumber = BlockDeviceNumberOf(it->path().string());
    if (blockNumber) {
      blockPath = it->path().string();
      break;
    }
  }
  if (!blockNumber) GTEST_SKIP() << "no block device in /dev to stand for a mount source";
  // Without this link sysfs no longer knows the number of the temp folder's file system, which
  // leaves the mount's source as the way to a disk.
  fs::remove(sys_ / "dev" / "block" / FileSystemDeviceOf(backing_.string())->Text());
  // The number found in /dev may be one the fixture already uses, such as 8:16. Removing a link
  // that is not there does no harm.
  fs::remove(sys_ / "dev" / "block" / blockNumber->Text());
  AddDevice("devices/pci0000:00/host1/block/sdc/sdc1", blockNumber->Text(), true);
  const SysfsBlockTree tree(sys_.string());

  MountEntry fuse;
  // The kernel lists mount points with symlinks resolved, so the made-up entry does the same in
  // case the temp folder is reached through one.
  fuse.mountPoint = fs::canonical(base_).string();
  fuse.fsType = "fuseblk";
  fuse.source = blockPath;
  EXPECT_EQ(tree.DisksHoldingPath(backing_.string(), {fuse}), (Disks{"sdc"}));

  // The same mount with a source that names no block device: the result is empty, not a guess.
  MountEntry tmpfs = fuse;
  tmpfs.fsType = "tmpfs";
  tmpfs.source = "tmpfs";
  EXPECT_EQ(tree.DisksHoldingPath(backing_.string(), {tmpfs}), Disks{});
}

// loop0's backing file lies in a file system whose only way to a disk is a mount sourced
// from loop0 itself: the walk must end.
TEST_F(FakeSysfs, ACycleOfBackingFilesEnds) {
  fs::remove(sys_ / "dev" / "block" / FileSystemDeviceOf(backing_.string())->Text());
  const std::optional<DeviceNumber> loopNode = BlockDeviceNumberOf("/dev/loop0");
  if (!loopNode) GTEST_SKIP() << "/dev/loop0 is not a block device here";
  if (!(*loopNode == DeviceNumber{7, 0})) GTEST_SKIP() << "/dev/loop0 is not 7:0 here";
  MountEntry mount;
  mount.mountPoint = fs::canonical(base_).string();
  mount.fsType = "vfat";
  mount.source = "/dev/loop0";
  const SysfsBlockTree tree(sys_.string());
  EXPECT_EQ(tree.DisksHoldingPath(backing_.string(), {mount}), (Disks{"loop0", "loop2", "loop3"}));
  // The file system lives inside loop0's own backing file.
  EXPECT_EQ(tree.BackingFilesHoldingPath(backing_.string(), {mount}), (Disks{backing_.string()}));
}

// A loop device over a block device (losetup -o on a disk) holds that device's disks.
TEST_F(FakeSysfs, ALoopDeviceOverABlockDeviceHoldsThatDevice) {
  const std::optional<DeviceNumber> loopNode = BlockDeviceNumberOf("/dev/loop0");
  if (!loopNode) GTEST_SKIP() << "/dev/loop0 is not a block device here";
  if (!(*loopNode == DeviceNumber{7, 0})) GTEST_SKIP() << "/dev/loop0 is not 7:0 here";
  AddDevice("devices/virtual/block/loop4", "7:4");
  SetBackingFile("devices/virtual/block/loop4", "/dev/loop0");
  const SysfsBlockTree tree(sys_.string());
  EXPECT_EQ(tree.DisksBeneath({7, 4}, {}), (Disks{"hostdisk", "loop0", "loop2", "loop3", "loop4"}));
}

TEST(DeviceNumbers, OfPathsAndBlockDevices) {
  EXPECT_TRUE(FileSystemDeviceOf("/").has_value());
  EXPECT_FALSE(FileSystemDeviceOf("/nonexistent/velmora").has_value());
  EXPECT_FALSE(BlockDeviceNumberOf("/").has_value());          // a folder
  EXPECT_FALSE(BlockDeviceNumberOf("/dev/null").has_value());  // a character device
  EXPECT_EQ((DeviceNumber{8, 17}).Text(), "8:17");
}

TEST(UdevFileSystemType, ReadsTheRecordedType) {
  const fs::path dir = fs::temp_directory_path() / test::UniqueName("velmora-udev");
  fs::create_directories(dir);
  // The type stands among other keys and has to be picked out by its whole key; ID_FS_UUID begins
  // the same way.
  std::ofstream(dir / "b8:17") << "S:disk/by-uuid/0123\nE:ID_FS_UUID=0123\nE:ID_FS_TYPE=ntfs\nG:systemd\n";
  std::ofstream(dir / "b8:18") << "E:ID_FS_UUID=4567\n";
  EXPECT_EQ(UdevFileSystemType({8, 17}, dir.string()), "ntfs");
  // A record without a type and a device without a record, as in the next check, both give an
  // empty string, so callers cannot tell them apart.
  EXPECT_EQ(UdevFileSystemType({8, 18}, dir.string()), "");
  EXPECT_EQ(UdevFileSystemType({8, 19}, dir.string()), "");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace velmora::platform
