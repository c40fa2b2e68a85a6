// The fuzzing entry point of the carving analysers, shared by the libFuzzer target and by the
// test that replays the seed corpus.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmora {

// Inputs larger than this are ignored, so that one run stays quick.
inline constexpr size_t FUZZ_MAX_INPUT = 1 << 20;

// Puts `data` on an in-memory device and offers every sector to every entry of the full
// signature table (every catalogue type selected): each match is checked, and each claim is
// measured. Then the RAW controller scans the same device. Returns 0.
int RunAnalysersOnInput(const uint8_t* data, size_t size);

// How many analysers the entry point's registry holds.
size_t FuzzAnalyserCount();

}  // namespace velmora
