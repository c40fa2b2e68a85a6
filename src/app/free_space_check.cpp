/*
 * Compares one fresh measurement with the requirement; when the query fails, only a requirement of
 * 0 bytes still passes.
 */
#include "app/free_space_check.h"

#include <optional>

namespace velmora {

bool CheckFreeSpace(uint64_t requiredBytes, const std::string& destination, IDestinationVolume& volume) {
  const std::optional<platform::FileSystemSpace> space = volume.QuerySpace(destination);
  const uint64_t available = space ? space->availableBytes : 0;
  return available >= requiredBytes;
}

}  // namespace velmora
