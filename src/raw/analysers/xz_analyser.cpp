#include "raw/analysers/xz_analyser.h"

#include <lzma.h>

#include <algorithm>
#include <array>

#include "raw/analysers/analyser_util.h"
#include "raw/analysers/decompression_bound.h"
#include "raw/analysers/walk_reading.h"
#include "raw/readers/byte_window_reader.h"

namespace velmora {

namespace {

// Stream header: FD "7zXZ" 00, two flag bytes (the first 0, the second the check type, 0 to
// 15), CRC-32. The stream ends with a 12-byte footer ending "YZ"; liblzma decodes blocks, index
// and footer and reports the end.
constexpr char STREAM_MAGIC[] = "\xFD\x37\x7A\x58\x5A\x00";
constexpr size_t OUTPUT_CHUNK = 64 * 1024;
constexpr int64_t INPUT_CHUNK = 64 * 1024;
// The decoder's dictionary may not use more than this; xz -9 needs 64 MiB.
constexpr uint64_t MEMORY_LIMIT = 128ull << 20;

// One decoder per measuring thread, set up again for each stream. liblzma keeps the
// dictionary of the last stream when the next one asks for the same size, so a card full of
// xz files made by one tool allocates (and the kernel zeroes) that dictionary once, not once
// per file: xz -9 asks for 64 MiB even for a 100-byte stream.
class Decoder {
 public:
  Decoder() = default;
  ~Decoder() { lzma_end(&stream_); }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
  bool Restart() { return lzma_stream_decoder(&stream_, MEMORY_LIMIT, 0) == LZMA_OK; }
  lzma_stream& get() { return stream_; }

 private:
  lzma_stream stream_ = LZMA_STREAM_INIT;
};

}  // namespace

FileXZAnalyser::FileXZAnalyser() { typeId = 88; }

void FileXZAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes(STREAM_MAGIC), this);
}

int32_t FileXZAnalyser::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  if (sector[6] != 0 || sector[7] > 0x0F) return 0;
  info.typeId = 88;
  return 1;
}

// Decodes the stream to its footer. A stream that passes the size limit, expands beyond 16
// times it or would need more memory than the bound is not listed.
int32_t FileXZAnalyser::MeasureLength(CRawFileInfo& info, IStorageDev* device) {
  ByteWindowReader reader(device, info.startSector);
  const int64_t limit = RawMaxFileSize();
  uint64_t budget = static_cast<uint64_t>(limit) * 16;
  thread_local Decoder decoder;
  if (!decoder.Restart()) return 0;
  lzma_stream& z = decoder.get();
  std::array<uint8_t, OUTPUT_CHUNK> output;  // thrown away: never read, so never cleared
  int64_t pos = 0;
  while (pos < limit) {
    const WindowRun run = reader.GetRun(pos, 1);
    if (run.count <= 0) return 0;
    const int64_t take = std::min({run.count, INPUT_CHUNK, limit - pos});
    z.next_in = run.bytes;
    z.avail_in = static_cast<size_t>(take);
    while (z.avail_in > 0) {
      z.next_out = output.data();
      z.avail_out = output.size();
      const lzma_ret rc = lzma_code(&z, LZMA_RUN);
      const uint64_t produced = output.size() - z.avail_out;
      if (rc == LZMA_STREAM_END) {
        info.length = pos + take - static_cast<int64_t>(z.avail_in);
        return 1;
      }
      if (rc != LZMA_OK || produced > budget) return 0;
      budget -= produced;
      if (OverDecompressionBound(z.total_out, z.total_in)) return 0;
    }
    pos += take;
  }
  return 0;
}

// The types this family carves and the analysers that serve them.
const RawAnalyserFamily& XzFamily() {
  static constexpr RawTypeDecl types[] = {
      {88, RawCategory::Archives, 8, u"XZ compression file(.xz)", u"XZ", 0},
  };
  static constexpr int32_t served0[] = {88};
  static constexpr RawAnalyserDecl analysers[] = {
      {MakeRawAnalyser<FileXZAnalyser>, 88, served0, std::span<const int32_t>{}}};
  static constexpr RawAnalyserFamily family{"xz", types, analysers};
  return family;
}

}  // namespace velmora
