// Shared end-of-walk test for the media walks that step from block to block: a walk that
// reaches the device's end exactly after a complete block has measured the whole file, while
// one whose last block runs past the end has not.
#pragma once

#include <cstdint>

#include "raw/readers/byte_window_reader.h"

namespace velmora {

// Whether the file's first `end` bytes all lie on the device (the byte before `end` is
// readable).
inline bool EndsInsideDevice(ByteWindowReader& reader, int64_t end) {
  return end > 0 && reader.GetBytes(end - 1, 1) != nullptr;
}

}  // namespace velmora
