// What the destination checks ask the system about the storage behind a path, behind one
// interface so that the rules can be tested with made-up answers.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/file_system_space.h"

namespace velmora {

class IDestinationVolume {
 public:
  virtual ~IDestinationVolume() = default;

  // The space of the file system that holds `path`; nullopt when the system cannot tell.
  virtual std::optional<platform::FileSystemSpace> QuerySpace(const std::string& path) = 0;
  // The type of the file system that holds `path` as the kernel names it ("vfat", "exfat",
  // "ntfs3"), a FUSE mount's subtype resolved where it can be ("fuseblk.ntfs", or the
  // type udev found on the mount's block device); empty when unknown.
  virtual std::string FileSystemName(const std::string& path) = 0;
  // The whole disks (their /sys/block names) whose blocks a write below `path` may
  // change; empty when no disk holds the file system (tmpfs).
  virtual std::vector<std::string> DisksHoldingPath(const std::string& path) = 0;
  // The whole disk of a block-device source ("sdb" for /dev/sdb1); empty for an image
  // file or anything else that is not a block device.
  virtual std::string DiskOfSource(const std::string& sourcePath) = 0;
  // Every whole disk the source reads from: its disk, or the member disks of a dynamic
  // volume ("dynamic:GROUP/VOLUME").
  virtual std::vector<std::string> DisksOfSource(const std::string& sourcePath) {
    std::string disk = DiskOfSource(sourcePath);
    return disk.empty() ? std::vector<std::string>() : std::vector<std::string>{disk};
  }
  // The files behind the loop devices that hold the file system of `path`, at any depth;
  // empty when no loop device is involved.
  virtual std::vector<std::string> LoopBackingFilesOfPath(const std::string& path) = 0;
};

// The running system: statvfs, /proc/self/mountinfo, /sys and udev's database. A path
// that does not exist yet is answered for its nearest existing ancestor, the file system
// it would be created in.
class CSystemDestinationVolume : public IDestinationVolume {
 public:
  std::optional<platform::FileSystemSpace> QuerySpace(const std::string& path) override;
  std::string FileSystemName(const std::string& path) override;
  std::vector<std::string> DisksHoldingPath(const std::string& path) override;
  std::string DiskOfSource(const std::string& sourcePath) override;
  std::vector<std::string> DisksOfSource(const std::string& sourcePath) override;
  std::vector<std::string> LoopBackingFilesOfPath(const std::string& path) override;
};

}  // namespace velmora
