// LZNT1, the chunk compression of NTFS compressed files. See docs/formats/lznt1.md.
//
// Every byte here may come from a damaged disk: nothing is read outside `input` or
// written outside `output`, whatever the headers and tokens say.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "storage/devices/byte_reader.h"

namespace velmora {

// A chunk never yields more than this.
inline constexpr size_t LZNT1_CHUNK_OUTPUT = 4096;

struct Lznt1Chunk {
  size_t inputBytes = 0;   // the chunk's size with its header: (header & 0xFFF) + 3
  size_t outputBytes = 0;  // bytes written to the output
};

// Decompresses the chunk at the start of `input` into `output` (at most
// LZNT1_CHUNK_OUTPUT bytes of it). Nullopt when `input` starts with a zero header (the
// end of the compressed data) or holds less than a header. A chunk cut short by the end
// of `input` yields what its remaining bytes give; a back-reference that points before
// the start of the chunk yields zeros.
std::optional<Lznt1Chunk> DecompressLznt1Chunk(ByteSpan input, std::span<uint8_t> output);

// Decompresses the chunks of `input` in order, chunk k into output bytes
// [4096 k, 4096 k + 4096), until a zero header, the end of `input` or the end of `output`.
// `output` is cleared first, so a chunk that yields fewer than 4096 bytes leaves zeros
// behind it and the chunks after it keep their place. Returns the end of the last
// chunk's output.
size_t DecompressLznt1(ByteSpan input, std::span<uint8_t> output);

// The entry point for fuzzing: decompresses `data` into a 64 KiB scratch buffer and
// returns the bytes produced.
size_t DecompressLznt1ForFuzzing(const uint8_t* data, size_t size);

}  // namespace velmora
