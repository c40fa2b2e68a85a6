// Which disks are cards: the one rule that `velmora list` and the wizard's device page both
// follow. A card, a stick or a USB disk is what the user plugged in: removable media, or a
// disk on USB or SD. Never a loop device (an image somebody attached, perhaps another user)
// and never a disk the running system lives on, whatever its bus says (an NVMe or virtio
// system disk has no bus that says "internal").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora {

struct DiskFacts {
  uint32_t busType = 0;  // as the platform layer maps it (7 USB, 12 SD, ...)
  bool removable = false;
  bool loopDevice = false;
  bool systemDisk = false;
};

bool IsExternalDisk(const DiskFacts& facts);

// The whole disks ("vda", "nvme0n1") that hold the file systems the system runs from: "/",
// "/boot", "/usr", "/var" and swap where they are mounted apart.
std::vector<std::string> SystemDiskNames();

// The facts of the disk at `path` ("/dev/sdb") from sysfs, which answers without the right to
// open the device. `systemDisks` as SystemDiskNames gives them.
DiskFacts ReadDiskFacts(const std::string& path, uint32_t busType,
                        const std::vector<std::string>& systemDisks);

// The size of the disk at `path` in 512-byte sectors from sysfs; 0 when unknown.
int64_t SysfsSectorsOf(const std::string& path);

}  // namespace velmora
