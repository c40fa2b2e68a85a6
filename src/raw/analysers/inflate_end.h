// Where a deflate stream ends. Deflate marks its last block but not its length, so gzip
// members, zlib streams (compressed Flash) and ZIP members are measured by inflating them: the
// stream ends where zlib reports its end. The inflated bytes are thrown away; the work is
// bounded by an input limit (the carved length may not pass it) and an output budget, so a
// hostile stream (a "deflate bomb" that expands a thousandfold) stops early. How every carved
// format ends: docs/formats/carved-ends.md.
//
// A gzip member or zlib stream that lies whole in the reader's window is first inflated in
// one call by libdeflate, several times faster than zlib's streaming inflate (most of all on
// the long repeats of padded documents). Its answer is taken only when it inflated the stream
// whole and the stream's own check value (CRC-32, Adler-32) matched; anything else is measured
// again by zlib, whose answer stands. Bare deflate data (ZIP members) carries no check value
// of its own: it goes to libdeflate only when its container records the CRC-32 of the
// inflated bytes right after the stream (a ZIP data descriptor) and that CRC matches, else
// to zlib alone, so that no answer depends on which inflater read it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "raw/readers/byte_window_reader.h"

namespace velmora {

enum class DeflateWrapping {
  Raw,   // bare deflate data (a ZIP member)
  Zlib,  // 2-byte header, deflate data, Adler-32 trailer
  Gzip,  // one gzip member: header, deflate data, CRC-32 and size trailer (checked)
};

enum class InflateStatus {
  Ended,       // the stream ended well; `end` is the offset just after it
  Invalid,     // the bytes are not a valid stream (or a gzip trailer does not match)
  DeviceEnd,   // the device ended (or failed) before the stream did; `end` = bytes read
  OverInput,   // the stream runs past the input limit
  OverOutput,  // inflating would pass the output budget
};

struct InflateResult {
  InflateStatus status = InflateStatus::Invalid;
  int64_t end = 0;        // offset from the file's start
  uint64_t inflated = 0;  // bytes the stream expanded to (so far)
};

// The CRC-32 of the inflated bytes that a container records after a raw deflate stream
// ending at `end`, or nullopt when there is none there.
using StoredCrc = std::function<std::optional<uint32_t>(int64_t end)>;

// Inflates the stream that starts at `offset` of the file read by `reader`, reading no byte
// at or after `inputLimit` and inflating at most `outputBudget` bytes. `storedCrc` serves
// raw streams only.
InflateResult InflateToEnd(ByteWindowReader& reader, int64_t offset, DeflateWrapping wrapping,
                           int64_t inputLimit, uint64_t outputBudget, const StoredCrc& storedCrc = {});

// The same measure by zlib alone, without the one-call attempt: the reference the tests hold
// the faster path to.
InflateResult InflateToEndStreaming(ByteWindowReader& reader, int64_t offset, DeflateWrapping wrapping,
                                    int64_t inputLimit, uint64_t outputBudget);

}  // namespace velmora
