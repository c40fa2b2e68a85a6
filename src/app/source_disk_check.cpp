#include "app/source_disk_check.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace velmora {

namespace {

bool SameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

}  // namespace

bool IsOnSourceDisk(const std::string& destination, const std::string& sourcePath,
                    IDestinationVolume& volume) {
  if (destination.empty()) return false;
  const std::vector<std::string> sourceDisks = volume.DisksOfSource(sourcePath);
  if (sourceDisks.empty()) {
    // An image file: only a file system that lives inside the image itself (the image
    // attached to a loop device and mounted) would have its blocks written.
    const std::vector<std::string> backing = volume.LoopBackingFilesOfPath(destination);
    return std::any_of(backing.begin(), backing.end(),
                       [&](const std::string& file) { return SameFile(file, sourcePath); });
  }
  const std::vector<std::string> disks = volume.DisksHoldingPath(destination);
  return std::any_of(sourceDisks.begin(), sourceDisks.end(), [&](const std::string& sourceDisk) {
    return std::find(disks.begin(), disks.end(), sourceDisk) != disks.end();
  });
}

}  // namespace velmora
