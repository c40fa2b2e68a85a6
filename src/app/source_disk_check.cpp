#include "app/source_disk_check.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "storage/devices/source_open.h"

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
    // attached to a loop device and mounted) would have its blocks written. An image in a
    // container is read from all of the container's files (segments, pieces, parent disks),
    // and any of them may be the one attached.
    const std::vector<std::string> backing = volume.LoopBackingFilesOfPath(destination);
    const std::vector<std::string> sourceFiles = SourceFilesOf(sourcePath);
    return std::any_of(backing.begin(), backing.end(), [&](const std::string& file) {
      return std::any_of(sourceFiles.begin(), sourceFiles.end(),
                         [&](const std::string& sourceFile) { return SameFile(file, sourceFile); });
    });
  }
  const std::vector<std::string> disks = volume.DisksHoldingPath(destination);
  return std::any_of(sourceDisks.begin(), sourceDisks.end(), [&](const std::string& sourceDisk) {
    return std::find(disks.begin(), disks.end(), sourceDisk) != disks.end();
  });
}

}  // namespace velmora
