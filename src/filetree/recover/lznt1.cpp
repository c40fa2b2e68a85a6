/*
 * Unpacks LZNT1 data chunk by chunk into an output buffer of fixed size. The outer loop gives each
 * chunk its own 4096-byte slot; the chunk's header then decides between a plain copy and the token
 * decoder. Back-references count from the start of their own chunk, since the decoder sees only
 * that chunk's slot. Damaged input shortens a chunk or ends the loop instead of raising an error.
 */
#include "filetree/recover/lznt1.h"

#include <algorithm>
#include <array>

namespace velmora {

namespace {

constexpr uint16_t kCompressedFlag = 0x8000;
constexpr uint16_t kSizeMask = 0x0FFF;
constexpr size_t kHeaderBytes = 2;
constexpr size_t kMinimumMatch = 3;
constexpr size_t kFuzzOutputBytes = 65536;

// A back-reference token splits its 16 bits between offset (high) and length (low); the
// offset field grows from 4 bits as the output position grows, up to 12 bits at 2048.
unsigned LengthBits(size_t position) {
  unsigned offsetBits = 4;
  // Positions 0 to 16 give 4 offset bits and 12 length bits; position 17 is the first to give 5
  // and 11.
  for (size_t p = position == 0 ? 0 : position - 1; p >= 0x10; p >>= 1) {
    ++offsetBits;
  }
  return 16 - offsetBits;
}

size_t CopyLiteralChunk(ByteSpan data, std::span<uint8_t> output) {
  const size_t count = std::min(data.size(), output.size());
  std::copy_n(data.begin(), count, output.begin());
  return count;
}

// Applies one back-reference at `position`; returns the new position.
size_t CopyMatch(uint16_t token, size_t position, std::span<uint8_t> output) {
  const unsigned lengthBits = LengthBits(position);
  const size_t offset = static_cast<size_t>(token >> lengthBits) + 1;
  const size_t length = static_cast<size_t>(token & ((1u << lengthBits) - 1)) + kMinimumMatch;
  // Goes byte by byte because a match may overlap its own output: at position 3 after "abc", token
  // 0x2001 means offset 3 and length 4, and appends "abca".
  for (size_t k = 0; k < length && position < output.size(); ++k, ++position) {
    // Bytes before the chunk start are not ours to copy: they read as zero.
    output[position] = position >= offset ? output[position - offset] : 0;
  }
  return position;
}

size_t DecodeTokens(ByteSpan data, std::span<uint8_t> output) {
  size_t in = 0;
  size_t position = 0;
  while (in < data.size() && position < output.size()) {
    const uint8_t flags = data[in++];
    for (unsigned bit = 0; bit < 8 && in < data.size() && position < output.size(); ++bit) {
      if ((flags & (1u << bit)) == 0) {
        output[position++] = data[in++];
        continue;
      }
      const std::optional<uint16_t> token = ReadLE16(data, in);
      // A lone byte where a token should be ends the chunk; what was decoded so far is kept.
      if (!token) {
        return position;
      }
      in += 2;
      position = CopyMatch(*token, position, output);
    }
  }
  return position;
}

}  // namespace

std::optional<Lznt1Chunk> DecompressLznt1Chunk(ByteSpan input, std::span<uint8_t> output) {
  const std::optional<uint16_t> header = ReadLE16(input, 0);
  if (!header || *header == 0) {
    return std::nullopt;
  }
  Lznt1Chunk chunk;
  chunk.inputBytes = static_cast<size_t>(*header & kSizeMask) + kHeaderBytes + 1;
  // Cannot wrap below zero: the header was read, so `input` holds at least 2 bytes, and inputBytes
  // is at least 3.
  const size_t available = std::min(chunk.inputBytes, input.size()) - kHeaderBytes;
  const ByteSpan data = input.subspan(kHeaderBytes, available);
  const std::span<uint8_t> target = output.first(std::min(output.size(), LZNT1_CHUNK_OUTPUT));
  if ((*header & kCompressedFlag) == 0) {
    // A stored chunk: (header & 0xFFF) + 1 literal bytes.
    chunk.outputBytes = CopyLiteralChunk(data, target);
  } else {
    chunk.outputBytes = DecodeTokens(data, target);
  }
  // inputBytes stays the size the header declares even when `input` is cut short, so the caller's
  // position then passes the end and its loop stops.
  return chunk;
}

size_t DecompressLznt1(ByteSpan input, std::span<uint8_t> output) {
  std::fill(output.begin(), output.end(), uint8_t{0});
  size_t in = 0;
  size_t slot = 0;
  size_t produced = 0;
  while (in < input.size() && slot < output.size()) {
    const std::optional<Lznt1Chunk> chunk = DecompressLznt1Chunk(input.subspan(in), output.subspan(slot));
    if (!chunk) {
      break;
    }
    // Counts from the slot's start: after a full chunk, a second one yielding 100 bytes gives
    // 4196.
    produced = slot + chunk->outputBytes;
    in += chunk->inputBytes;  // at most 4098 per chunk: no overflow
    slot += std::min(LZNT1_CHUNK_OUTPUT, output.size() - slot);
  }
  return produced;
}

size_t DecompressLznt1ForFuzzing(const uint8_t* data, size_t size) {
  // One buffer per thread, so parallel calls do not share it; DecompressLznt1 clears it on each
  // call.
  static thread_local std::array<uint8_t, kFuzzOutputBytes> output;
  if (data == nullptr) {
    size = 0;
  }
  return DecompressLznt1(ByteSpan(data, size), output);
}

}  // namespace velmora
