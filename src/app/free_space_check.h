// Whether the destination has room for every checked byte.
#pragma once

#include <cstdint>
#include <string>

#include "app/destination_volume.h"

namespace velmora {

inline constexpr const char* FREE_SPACE_MESSAGE = "The free space is not enough, please select other drives!";

// The space is measured afresh, since it may have changed while the user chose. Passes
// when the bytes available to the user are at least `requiredBytes` (exactly enough
// passes); a file system that cannot be measured counts as having none.
bool CheckFreeSpace(uint64_t requiredBytes, const std::string& destination, IDestinationVolume& volume);

}  // namespace velmora
