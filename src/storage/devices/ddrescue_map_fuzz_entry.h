// The ddrescue map reader driven by arbitrary bytes: shared by the libFuzzer target and the
// test that replays its corpus.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmora {

// Reads `data` as a map file; a map that reads is written out, read back (which must give the
// same blocks, or the process aborts) and asked for its sector ranges.
void FuzzDdrescueMap(const uint8_t* data, size_t size);

}  // namespace velmora
