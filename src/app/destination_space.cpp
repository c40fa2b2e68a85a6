/*
 * Turns folder lookups into plain values, so that a path that cannot be measured gives zeros.
 */
#include "app/destination_space.h"

#include <filesystem>
#include <system_error>

namespace velmora {

DestinationSpace MeasureDestinationSpace(const std::string& path, IDestinationVolume& volume) {
  DestinationSpace shown;
  if (path.empty()) return shown;
  if (auto space = volume.QuerySpace(path)) {
    shown.freeBytes = space->availableBytes;
    shown.totalBytes = space->totalBytes;
  }
  return shown;
}

bool ChosenFolderExists(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  // With the error_code overload a failed lookup yields false instead of throwing.
  return std::filesystem::is_directory(path, ec);
}

}  // namespace velmora
