/*
 * Decides from sysfs and the mount table whether a disk counts as external. SystemDiskNames is
 * meant to run first, as its list goes into ReadDiskFacts, whose result IsExternalDisk then judges
 * without touching the system.
 */
#include "app/external_disk.h"

#include <algorithm>

#include "platform/block_devices.h"
#include "platform/device_handle.h"
#include "platform/mount_table.h"
#include "platform/storage_identity.h"
#include "platform/sysfs_disks.h"

namespace velmora {
namespace {

std::string NameOf(const std::string& path) { return path.rfind("/dev/", 0) == 0 ? path.substr(5) : path; }

}  // namespace

bool IsExternalDisk(const DiskFacts& facts) {
  // These two exclusions come first, so a system running from a USB stick does not list that
  // stick.
  if (facts.loopDevice || facts.systemDisk) return false;
  return facts.removable || facts.busType == platform::BUS_TYPE_USB || facts.busType == platform::BUS_TYPE_SD;
}

std::vector<std::string> SystemDiskNames() {
  const std::vector<platform::MountEntry> mounts = platform::ReadMountTable();
  const platform::SysfsBlockTree tree;
  std::vector<std::string> disks;
  for (const char* path : {"/", "/boot", "/usr", "/var"}) {
    for (const std::string& disk : tree.DisksHoldingPath(path, mounts)) {
      // Several of these paths often share one disk, which is listed once.
      if (std::find(disks.begin(), disks.end(), disk) == disks.end()) disks.push_back(disk);
    }
  }
  return disks;
}

DiskFacts ReadDiskFacts(const std::string& path, uint32_t busType,
                        const std::vector<std::string>& systemDisks) {
  const std::string name = NameOf(path);
  DiskFacts facts;
  facts.busType = busType;
  facts.removable = platform::IsRemovable(name);
  // The name test also catches a loop device for which no backing file is reported.
  facts.loopDevice = !platform::LoopBackingFile(name).empty() || name.rfind("loop", 0) == 0;
  // Both sides are bare names such as "sdb", hence the stripped prefix.
  facts.systemDisk = std::find(systemDisks.begin(), systemDisks.end(), name) != systemDisks.end();
  return facts;
}

int64_t SysfsSectorsOf(const std::string& path) { return platform::SysfsDiskSectors(NameOf(path)); }

}  // namespace velmora
