// Which disks hold a path or a block device. Two paths lie on the same storage when their
// device numbers lead, through /sys/dev/block/MAJ:MIN, to the same whole disk.
//
// /sys/dev/block/MAJ:MIN links to the device's folder under /sys/devices; a partition's
// folder ("sdb1", with a "partition" file) sits inside its disk's ("sdb"). A device-mapper
// or md device lists the devices it is built on in its "slaves" folder, and a loop device
// names its backing file in "loop/backing_file": the data of such a device lives on the
// disks beneath those, and on every other loop device over the same file (an offset loop
// device over one partition of an image is part of the whole-image loop device).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/mount_table.h"

namespace velmora::platform {

struct DeviceNumber {
  uint32_t major = 0;
  uint32_t minor = 0;

  bool operator==(const DeviceNumber&) const = default;
  // "8:17"
  std::string Text() const;
};

// st_dev of the file system that holds `path` (symlinks followed); nullopt when stat fails.
std::optional<DeviceNumber> FileSystemDeviceOf(const std::string& path);
// st_rdev of a block device (symlinks followed); nullopt for anything else.
std::optional<DeviceNumber> BlockDeviceNumberOf(const std::string& path);

// The block-device tree of a sysfs, normally "/sys"; tests hand it a made-up one.
class SysfsBlockTree {
 public:
  explicit SysfsBlockTree(std::string sysRoot = "/sys");

  // Whether sysfs knows MAJ:MIN as a block device (tmpfs, overlay, NFS and FUSE mounts
  // have anonymous device numbers that it does not know).
  bool Knows(DeviceNumber device) const;
  // The whole disk that holds the device: its own name, or its disk's for a partition;
  // empty when sysfs does not know the device.
  std::string DiskOf(DeviceNumber device) const;
  // Every whole disk whose blocks hold the device's data: its disk, the disks beneath the
  // slaves of a device-mapper or md device, and for a loop device also its own disk,
  // every other loop device over the same backing file (at any offset), and the disks
  // that hold its backing file (found with `mounts`) or, for a backing block device, that
  // device's disks. Sorted, no repeats.
  std::vector<std::string> DisksBeneath(DeviceNumber device, const std::vector<MountEntry>& mounts) const;
  // The disks beneath the file system that holds `path`: by its st_dev, or, for a file
  // system with an anonymous device number (FUSE, btrfs), by the block device its mount
  // names as source. Empty when no disk holds it (tmpfs).
  std::vector<std::string> DisksHoldingPath(const std::string& path,
                                            const std::vector<MountEntry>& mounts) const;
  // The backing files of every loop device beneath the file system that holds `path`, at
  // any depth (an image mounted from a file that lives on another loop-mounted image names
  // both), as the kernel recorded their paths. Empty when no loop device is involved.
  std::vector<std::string> BackingFilesHoldingPath(const std::string& path,
                                                   const std::vector<MountEntry>& mounts) const;

 private:
  struct StorageStack {
    std::vector<std::string> disks;
    std::vector<std::string> backingFiles;
  };
  void CollectDisks(const std::string& sysfsName, const std::vector<MountEntry>& mounts, int depth,
                    StorageStack* stack) const;
  void CollectPathDisks(const std::string& path, const std::vector<MountEntry>& mounts, int depth,
                        StorageStack* stack) const;
  void AddLoopDevicesOver(const std::string& backingFile, StorageStack* stack) const;
  std::string NameOf(DeviceNumber device) const;

  std::string sysRoot_;
};

// The file-system type udev found on MAJ:MIN ("ntfs", "exfat"), from its database
// (/run/udev/data/bMAJ:MIN, line "E:ID_FS_TYPE=..."); empty when it is not recorded.
std::string UdevFileSystemType(DeviceNumber device, const std::string& udevDataDir = "/run/udev/data");

}  // namespace velmora::platform
