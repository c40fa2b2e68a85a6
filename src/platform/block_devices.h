// What Linux tells about block devices through sysfs and stat: the list of whole disks, the
// kind of a path, and the identification of a disk.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/device_handle.h"

namespace velmora::platform {

// The whole-disk block devices in `sysBlockDir` (normally /sys/block), sorted by name: sd*,
// mmcblk*, nvme*n*, vd*, xvd*, hd*, and loop devices that have a backing file. Partitions,
// ram, zram, device-mapper nodes and the boot and RPMB areas of eMMC are not disks.
std::vector<std::string> ListWholeDisks(const std::string& sysBlockDir = "/sys/block");

// Whether a /sys/block entry name is a kind of disk we list (the backing-file test of loop
// devices is separate).
bool IsDiskName(std::string_view name);

enum class PathKind { Missing, Directory, RegularFile, BlockDevice, Other };

struct PathInfo {
  PathKind kind = PathKind::Missing;
  int error = 0;             // errno of stat when kind is Missing
  uint64_t size = 0;         // regular files only
  bool isPartition = false;  // block devices: the sysfs 'partition' file exists
  std::string sysfsName;     // block devices: the name under /sys/class/block
};

PathInfo InspectPath(const std::string& path);

// Bus type from the resolved sysfs path of a block device: usb 7, ata with a SATA link 11,
// other ata 3, nvme 17, mmc 12, virtio 14, loop 15, other scsi 1, else 0.
uint32_t BusTypeFromSysfsPath(std::string_view devicePath, bool sataLink);

// Identification of the disk /sys/block/NAME (also for a partition name, through its disk).
DeviceDescriptor ReadSysfsDescriptor(const std::string& name);

// /sys/block/NAME/removable is 1 (a partition answers for its disk).
bool IsRemovable(const std::string& name);

}  // namespace velmora::platform
