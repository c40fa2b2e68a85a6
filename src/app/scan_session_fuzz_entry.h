// The session-file loader driven by arbitrary bytes: shared by the libFuzzer target and the
// test that replays its corpus.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmora {

// Reads `data` as a session file; one that reads is written out again (which must give the
// same bytes, or the process aborts), and its controller states are handed to fresh FAT,
// NTFS and exFAT controllers.
void FuzzScanSession(const uint8_t* data, size_t size);

}  // namespace velmora
