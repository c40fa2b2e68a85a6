#include "raw/analysers/inflate_end.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <optional>

#include "raw/analysers/decompression_bound.h"

namespace velmora {

namespace {

// zlib's window bits: 15 for a zlib header, negative for bare deflate, plus 16 to parse a
// gzip header and trailer.
constexpr int RAW_WINDOW_BITS = -15;
constexpr int ZLIB_WINDOW_BITS = 15;
constexpr int GZIP_WINDOW_BITS = 15 + 16;
constexpr size_t OUTPUT_CHUNK = 64 * 1024;
// Input handed to zlib per call; a window run may be up to 512 KiB long.
constexpr int64_t INPUT_CHUNK = 64 * 1024;

// Frees zlib's state however the walk ends.
class InflateStream {
 public:
  explicit InflateStream(int windowBits) { ok_ = inflateInit2(&stream_, windowBits) == Z_OK; }
  ~InflateStream() {
    if (ok_) inflateEnd(&stream_);
  }
  InflateStream(const InflateStream&) = delete;
  InflateStream& operator=(const InflateStream&) = delete;
  bool ok() const { return ok_; }
  z_stream& get() { return stream_; }

 private:
  z_stream stream_{};
  bool ok_ = false;
};

// The one-call inflater's output room: a stream that expands further goes to zlib, which
// needs only its 32 KiB window. Allocated once per thread, on first use; only the pages a
// stream writes are ever touched.
constexpr size_t ONE_CALL_OUTPUT = size_t{16} << 20;
// gzip's FLG bit 1: a CRC-16 of the header follows it. zlib checks it, libdeflate skips it,
// so such members are left to zlib.
constexpr uint8_t GZIP_FLAG_HEADER_CRC = 0x02;
constexpr int64_t GZIP_FLAGS_OFFSET = 3;

struct DecompressorDeleter {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

struct OneCallInflater {
  std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor{libdeflate_alloc_decompressor()};
  std::unique_ptr<uint8_t[]> output{new uint8_t[ONE_CALL_OUTPUT]};
};

libdeflate_result DecompressInOneCall(libdeflate_decompressor* d, DeflateWrapping wrapping, const uint8_t* in,
                                      size_t inBytes, uint8_t* out, size_t room, size_t* consumed,
                                      size_t* produced) {
  switch (wrapping) {
    case DeflateWrapping::Gzip:
      return libdeflate_gzip_decompress_ex(d, in, inBytes, out, room, consumed, produced);
    case DeflateWrapping::Zlib:
      return libdeflate_zlib_decompress_ex(d, in, inBytes, out, room, consumed, produced);
    case DeflateWrapping::Raw:
      break;
  }
  return libdeflate_deflate_decompress_ex(d, in, inBytes, out, room, consumed, produced);
}

// The stream at `offset` inflated in one call from the bytes of its window, when it ends
// there, fits the output room and its check value holds (for a raw stream, the CRC-32 its
// container stores after it); nullopt otherwise.
std::optional<InflateResult> InflateInOneCall(ByteWindowReader& reader, int64_t offset,
                                              DeflateWrapping wrapping, int64_t inputLimit,
                                              uint64_t outputBudget, const StoredCrc& storedCrc) {
  if ((wrapping == DeflateWrapping::Raw && !storedCrc) || offset >= inputLimit) return std::nullopt;
  const WindowRun run = reader.GetRun(offset, 1);
  if (run.count <= 0) return std::nullopt;
  if (wrapping == DeflateWrapping::Gzip &&
      (run.count <= GZIP_FLAGS_OFFSET || (run.bytes[GZIP_FLAGS_OFFSET] & GZIP_FLAG_HEADER_CRC) != 0)) {
    return std::nullopt;
  }
  thread_local OneCallInflater inflater;
  if (!inflater.decompressor) return std::nullopt;
  const auto in = static_cast<size_t>(std::min(run.count, inputLimit - offset));
  // Within the floor of the decompression bound the streaming measure never gives up on the
  // ratio either, so both measures give one answer; a stream that inflates to more is
  // measured by zlib, which checks the ratio as it goes.
  const size_t room = static_cast<size_t>(
      std::min({uint64_t{ONE_CALL_OUTPUT}, outputBudget, DEFLATE_DECOMPRESSION_FLOOR_BYTES}));
  size_t consumed = 0;
  size_t produced = 0;
  if (DecompressInOneCall(inflater.decompressor.get(), wrapping, run.bytes, in, inflater.output.get(), room,
                          &consumed, &produced) != LIBDEFLATE_SUCCESS) {
    return std::nullopt;
  }
  if (wrapping == DeflateWrapping::Raw) {
    const std::optional<uint32_t> crc = storedCrc(offset + static_cast<int64_t>(consumed));
    if (!crc || *crc != libdeflate_crc32(0, inflater.output.get(), produced)) return std::nullopt;
  }
  InflateResult result;
  result.status = InflateStatus::Ended;
  result.end = offset + static_cast<int64_t>(consumed);
  result.inflated = produced;
  return result;
}

}  // namespace

InflateResult InflateToEnd(ByteWindowReader& reader, int64_t offset, DeflateWrapping wrapping,
                           int64_t inputLimit, uint64_t outputBudget, const StoredCrc& storedCrc) {
  if (offset >= 0) {
    if (const std::optional<InflateResult> whole =
            InflateInOneCall(reader, offset, wrapping, inputLimit, outputBudget, storedCrc))
      return *whole;
  }
  return InflateToEndStreaming(reader, offset, wrapping, inputLimit, outputBudget);
}

InflateResult InflateToEndStreaming(ByteWindowReader& reader, int64_t offset, DeflateWrapping wrapping,
                                    int64_t inputLimit, uint64_t outputBudget) {
  InflateResult result;
  const int windowBits = wrapping == DeflateWrapping::Gzip   ? GZIP_WINDOW_BITS
                         : wrapping == DeflateWrapping::Zlib ? ZLIB_WINDOW_BITS
                                                             : RAW_WINDOW_BITS;
  InflateStream inflater(windowBits);
  if (!inflater.ok() || offset < 0) return result;
  z_stream& z = inflater.get();
  std::array<uint8_t, OUTPUT_CHUNK> output;  // thrown away: never read, so never cleared
  int64_t pos = offset;
  while (true) {
    if (pos >= inputLimit) {
      result.status = InflateStatus::OverInput;
      result.end = pos;
      return result;
    }
    const WindowRun run = reader.GetRun(pos, 1);
    if (run.count <= 0) {
      result.status = InflateStatus::DeviceEnd;
      result.end = pos;
      return result;
    }
    const int64_t take = std::min({run.count, INPUT_CHUNK, inputLimit - pos});
    // zlib does not write through next_in; its interface predates const.
    z.next_in = const_cast<Bytef*>(run.bytes);
    z.avail_in = static_cast<uInt>(take);
    while (z.avail_in > 0) {
      z.next_out = output.data();
      z.avail_out = static_cast<uInt>(output.size());
      const int rc = inflate(&z, Z_NO_FLUSH);
      const uint64_t produced = output.size() - z.avail_out;
      result.inflated += produced;
      const int64_t consumed = take - static_cast<int64_t>(z.avail_in);
      if (rc == Z_STREAM_END) {
        result.status = InflateStatus::Ended;
        result.end = pos + consumed;
        return result;
      }
      // Input and output room were both there, so anything but progress is a broken stream.
      if (rc != Z_OK) {
        result.end = pos + consumed;
        return result;  // Invalid
      }
      if (result.inflated > outputBudget ||
          OverDecompressionBound(result.inflated, static_cast<uint64_t>(pos + consumed - offset),
                                 DEFLATE_DECOMPRESSION_FLOOR_BYTES)) {
        result.status = InflateStatus::OverOutput;
        result.end = pos + consumed;
        return result;
      }
    }
    pos += take;
  }
}

}  // namespace velmora
