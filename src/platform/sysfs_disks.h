// What sysfs, /dev and the mount table tell about the partitions and mount points of a disk:
// the drive list's stand-ins for the drive layout, mount-manager and volume-name requests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/mount_table.h"
#include "platform/storage_identity.h"

namespace velmora::platform {

struct SysfsPartition {
  std::string name;  // "sdb1", "loop3p2", "mmcblk0p1"
  int64_t startSector = 0;
  int64_t sectorCount = 0;
  DeviceNumber device;
};

// The kernel's partitions of the disk /sys/block/NAME, by start sector. Empty for a disk the
// kernel found no partition table on (or a loop device attached without partition scanning).
std::vector<SysfsPartition> ListKernelPartitions(const std::string& diskName,
                                                 const std::string& sysBlockDir = "/sys/block");

// MAJ:MIN of /sys/block/NAME (or /sys/class/block/NAME for a partition).
std::optional<DeviceNumber> SysfsDeviceNumber(const std::string& name,
                                              const std::string& sysClassBlockDir = "/sys/class/block");

// /sys/block/NAME/size: the disk's size in 512-byte sectors, readable without opening it;
// 0 when unknown.
int64_t SysfsDiskSectors(const std::string& diskName, const std::string& sysBlockDir = "/sys/block");

// The backing file of loop device NAME; "" for anything else.
std::string LoopBackingFile(const std::string& diskName, const std::string& sysBlockDir = "/sys/block");

// The floppy drives (fd0, fd1, ...) sysfs lists, sorted.
std::vector<std::string> ListFloppyDrives(const std::string& sysBlockDir = "/sys/block");

// The /dev/disk/by-uuid name of the block device at `devicePath`; "" when it has none.
std::string StableVolumePath(const std::string& devicePath,
                             const std::string& byUuidDir = "/dev/disk/by-uuid");

// Where the block device is mounted: the first mount of its device number whose root is the
// file system's root, or one whose source is `devicePath` (FUSE file systems such as ntfs-3g
// have a device number of their own). "" when it is not mounted.
std::string MountPointOf(const std::vector<MountEntry>& mounts, DeviceNumber device,
                         const std::string& devicePath);

// The first device built on block device NAME (its sysfs "holders"): the device-mapper node
// of an unlocked encrypted partition. "" when none.
std::string FirstHolder(const std::string& name, const std::string& sysClassBlockDir = "/sys/class/block");

// Where the device-mapper node /dev/mapper/NAME is mounted ("" when it does not exist or is
// not mounted). ldmtool maps a dynamic volume as "ldm_vol_<group>_<volume>".
std::string MapperMountPoint(const std::vector<MountEntry>& mounts, const std::string& name);

}  // namespace velmora::platform
