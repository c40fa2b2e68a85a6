// The bound on the work of measuring one compressed stream by decompressing it (gzip, zlib,
// deflate in ZIP, bzip2, xz). Real data seldom expands more than a few dozen times; a
// "bomb" (a stream of runs: zeros compressed by bzip2 expand a million times) would keep the
// scan decompressing for a fraction of a second per stream, and a card of such streams for
// minutes. So a stream may produce a floor of bytes, then DECOMPRESSION_RATIO bytes per
// compressed byte read so far; the check runs after every output chunk, so a bomb is given
// up after a few milliseconds of work. A stream past the bound has no provable end: each
// analyser treats it as one that expands past its output budget.
//
// Deflate cannot expand more than 1032 times, but padded documents come close at their
// start (a compound file of 7.5 MB deflates to 28 KB, 1.5 MB of it from its first 1.8 KB):
// its floor is higher. bzip2 and xz have no such limit, and a higher floor would cost the
// scan about a millisecond per MiB and stream.
#pragma once

#include <cstdint>

namespace velmora {

inline constexpr uint64_t DECOMPRESSION_FLOOR_BYTES = uint64_t{1} << 20;
inline constexpr uint64_t DEFLATE_DECOMPRESSION_FLOOR_BYTES = uint64_t{8} << 20;
inline constexpr uint64_t DECOMPRESSION_RATIO = 256;

// The most a stream that has consumed `consumed` compressed bytes may have produced.
constexpr uint64_t DecompressionAllowance(uint64_t consumed, uint64_t floor = DECOMPRESSION_FLOOR_BYTES) {
  return consumed > (UINT64_MAX - floor) / DECOMPRESSION_RATIO ? UINT64_MAX
                                                               : floor + DECOMPRESSION_RATIO * consumed;
}

// True when `produced` bytes from `consumed` compressed ones pass the bound.
constexpr bool OverDecompressionBound(uint64_t produced, uint64_t consumed,
                                      uint64_t floor = DECOMPRESSION_FLOOR_BYTES) {
  return produced > DecompressionAllowance(consumed, floor);
}

}  // namespace velmora
