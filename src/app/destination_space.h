// The space figures the destination window shows for a folder: the free bytes are those a
// write of ours may fill (statvfs f_bavail, without the blocks kept for root), the very figure
// the free-space check compares with the checked bytes, so what is shown is what is checked.
#pragma once

#include <cstdint>
#include <string>

#include "app/destination_volume.h"

namespace velmora {

struct DestinationSpace {
  uint64_t freeBytes = 0;
  uint64_t totalBytes = 0;
};

// Both 0 for an empty path or a file system that cannot be measured.
DestinationSpace MeasureDestinationSpace(const std::string& path, IDestinationVolume& volume);

// Whether `path`, the folder the user chose, is still an existing folder. A folder that has
// gone (removed, or its stick pulled) is never replaced by another: the user chooses again.
bool ChosenFolderExists(const std::string& path);

}  // namespace velmora
