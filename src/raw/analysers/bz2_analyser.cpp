#include "raw/analysers/bz2_analyser.h"

#include <bzlib.h>

#include <algorithm>
#include <array>

#include "raw/analysers/analyser_util.h"
#include "raw/analysers/decompression_bound.h"
#include "raw/analysers/walk_reading.h"
#include "raw/readers/byte_window_reader.h"

namespace velmora {

namespace {

// "BZh", the block size digit 1 to 9, then the first block's magic (the digits of pi,
// 31 41 59 26 53 59) or, for an empty stream, the end-of-stream magic (17 72 45 38 50 90).
// Blocks and the end mark are bit-aligned, so the stream's end is found by decompressing it.
constexpr char BLOCK_MAGIC[] = "\x31\x41\x59\x26\x53\x59";
constexpr char END_MAGIC[] = "\x17\x72\x45\x38\x50\x90";
constexpr size_t OUTPUT_CHUNK = 64 * 1024;
constexpr int64_t INPUT_CHUNK = 64 * 1024;

bool StreamStartsAt(ByteWindowReader& reader, int64_t pos) {
  const std::optional<ByteSpan> s = WindowSpan(reader, pos, 10);
  return s && HasBytesAt(*s, 0, "BZh") && (*s)[3] >= '1' && (*s)[3] <= '9' &&
         (HasBytesAt(*s, 4, BLOCK_MAGIC) || HasBytesAt(*s, 4, END_MAGIC));
}

class Decompressor {
 public:
  Decompressor() { ok_ = BZ2_bzDecompressInit(&stream_, 0, 0) == BZ_OK; }
  ~Decompressor() {
    if (ok_) BZ2_bzDecompressEnd(&stream_);
  }
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;
  bool ok() const { return ok_; }
  bz_stream& get() { return stream_; }

 private:
  bz_stream stream_{};
  bool ok_ = false;
};

enum class StreamEnd { Ended, Broken, TooBig };

// Decompresses the stream at `start`; on success `end` is the offset after it. `budget` is
// what may still be produced and is lowered by what was.
StreamEnd DecompressStream(ByteWindowReader& reader, int64_t start, int64_t limit, uint64_t& budget,
                           int64_t& end) {
  Decompressor decompressor;
  if (!decompressor.ok()) return StreamEnd::Broken;
  bz_stream& z = decompressor.get();
  std::array<char, OUTPUT_CHUNK> output{};
  int64_t pos = start;
  uint64_t streamOutput = 0;
  while (pos < limit) {
    const WindowRun run = reader.GetRun(pos, 1);
    if (run.count <= 0) return StreamEnd::Broken;
    const int64_t take = std::min({run.count, INPUT_CHUNK, limit - pos});
    // libbz2 does not write through next_in; its interface predates const.
    z.next_in = reinterpret_cast<char*>(const_cast<uint8_t*>(run.bytes));
    z.avail_in = static_cast<unsigned>(take);
    while (z.avail_in > 0) {
      z.next_out = output.data();
      z.avail_out = static_cast<unsigned>(output.size());
      const int rc = BZ2_bzDecompress(&z);
      const uint64_t produced = output.size() - z.avail_out;
      if (rc == BZ_STREAM_END) {
        end = pos + take - static_cast<int64_t>(z.avail_in);
        return StreamEnd::Ended;
      }
      if (rc != BZ_OK) return StreamEnd::Broken;
      if (produced > budget) return StreamEnd::TooBig;
      budget -= produced;
      streamOutput += produced;
      const int64_t consumed = pos + take - static_cast<int64_t>(z.avail_in) - start;
      if (OverDecompressionBound(streamOutput, static_cast<uint64_t>(consumed))) return StreamEnd::TooBig;
    }
    pos += take;
  }
  return StreamEnd::TooBig;
}

}  // namespace

FileBZ2Analyser::FileBZ2Analyser() { typeId = 87; }

void FileBZ2Analyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("BZh"), this);
}

int32_t FileBZ2Analyser::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  const ByteSpan s = SectorSpan(sector);
  if (s[3] < '1' || s[3] > '9' || !(HasBytesAt(s, 4, BLOCK_MAGIC) || HasBytesAt(s, 4, END_MAGIC))) return 0;
  info.typeId = 87;
  return 1;
}

// Stream after stream (pbzip2 and lbzip2 write several), as bunzip2 reads them. A stream that
// passes the size limit, or expands beyond 16 times it, is not listed: its end cannot be
// proven, and a bomb must not keep the scan busy.
int32_t FileBZ2Analyser::MeasureLength(CRawFileInfo& info, IStorageDev* device) {
  ByteWindowReader reader(device, info.startSector);
  const int64_t limit = RawMaxFileSize();
  uint64_t budget = static_cast<uint64_t>(limit) * 16;
  int64_t pos = 0;
  while (StreamStartsAt(reader, pos)) {
    int64_t end = 0;
    if (DecompressStream(reader, pos, limit, budget, end) != StreamEnd::Ended) break;
    pos = end;
  }
  if (pos == 0) return 0;
  info.length = pos;
  return 1;
}

// The types this family carves and the analysers that serve them.
const RawAnalyserFamily& Bzip2Family() {
  static constexpr RawTypeDecl types[] = {
      {87, RawCategory::Archives, 7, u"BZIP2 compression file(.bz2)", u"BZ2", 0},
  };
  static constexpr int32_t served0[] = {87};
  static constexpr RawAnalyserDecl analysers[] = {
      {MakeRawAnalyser<FileBZ2Analyser>, 87, served0, std::span<const int32_t>{}}};
  static constexpr RawAnalyserFamily family{"bz2", types, analysers};
  return family;
}

}  // namespace velmora
