#include "app/source_disk_check.h"

#include <algorithm>
#include <vector>

namespace velmora {

bool IsOnSourceDisk(const std::string& destination, const std::string& sourcePath,
                    IDestinationVolume& volume) {
  if (destination.empty()) return false;
  const std::vector<std::string> sourceDisks = volume.DisksOfSource(sourcePath);
  if (sourceDisks.empty()) return false;
  const std::vector<std::string> disks = volume.DisksHoldingPath(destination);
  return std::any_of(sourceDisks.begin(), sourceDisks.end(), [&](const std::string& sourceDisk) {
    return std::find(disks.begin(), disks.end(), sourceDisk) != disks.end();
  });
}

}  // namespace velmora
