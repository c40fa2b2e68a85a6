#include "raw/analysers/swf_analyser.h"

#include "raw/analysers/analyser_util.h"
#include "raw/analysers/inflate_end.h"
#include "raw/analysers/walk_reading.h"
#include "raw/readers/byte_window_reader.h"

namespace velmora {

namespace {

// "FWS" (plain) or "CWS" (a zlib stream after the 8-byte header), the version byte, then the
// length of the whole movie uncompressed (32-bit at 4). The plain body starts with the frame
// rectangle (5 bits of field width n, then four n-bit fields), the frame rate and count (16
// bits each), and the tags, the last of which is the End tag: two zero bytes.
constexpr size_t VERSION = 3;
constexpr size_t FILE_LENGTH = 4;
constexpr int64_t HEADER_SIZE = 8;
constexpr uint8_t MAX_VERSION = 50;
constexpr int64_t RATE_AND_COUNT = 4;
constexpr int64_t END_TAG_SIZE = 2;

// The smallest movie the header's frame rectangle allows.
int64_t SmallestLength(uint8_t rectangleStart) {
  const int64_t bits = rectangleStart >> 3;
  const int64_t rectangleBytes = (5 + 4 * bits + 7) / 8;
  return HEADER_SIZE + rectangleBytes + RATE_AND_COUNT + END_TAG_SIZE;
}

}  // namespace

FileSWFAnalyser::FileSWFAnalyser() { typeId = 57; }

void FileSWFAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("FWS"), this);
  AddSignature(table, SignatureBytes("CWS"), this);
}

int32_t FileSWFAnalyser::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  const ByteSpan s = SectorSpan(sector);
  const uint8_t version = s[VERSION];
  const int64_t length = ReadLE32(s, FILE_LENGTH).value_or(0);
  if (version == 0 || version > MAX_VERSION) return 0;
  if (s[0] == 'F' && length < SmallestLength(s[HEADER_SIZE])) return 0;
  info.typeId = 57;
  return 1;
}

// The header's length is only a claim. A plain movie is taken when its End tag stands right
// before the claimed end, on the device and inside the size limit; a compressed one ends where
// its zlib stream ends, and the stream must expand to the claimed length.
int32_t FileSWFAnalyser::MeasureLength(CRawFileInfo& info, IStorageDev* device) {
  ByteWindowReader reader(device, info.startSector);
  const std::optional<ByteSpan> h = WindowSpan(reader, 0, static_cast<int32_t>(HEADER_SIZE));
  if (!h) return 0;
  const int64_t claimed = ReadLE32(*h, FILE_LENGTH).value_or(0);
  const int64_t limit = RawMaxFileSize();
  if ((*h)[0] == 'F') {
    if (claimed > limit || claimed > BytesToDeviceEnd(device, info.startSector)) return 0;
    const std::optional<ByteSpan> end =
        WindowSpan(reader, claimed - END_TAG_SIZE, static_cast<int32_t>(END_TAG_SIZE));
    if (!end || (*end)[0] != 0 || (*end)[1] != 0) return 0;
    info.length = claimed;
    return 1;
  }
  if (claimed <= HEADER_SIZE || claimed - HEADER_SIZE > limit * 16) return 0;
  const InflateResult body = InflateToEnd(reader, HEADER_SIZE, DeflateWrapping::Zlib, limit,
                                          static_cast<uint64_t>(claimed - HEADER_SIZE));
  if (body.status != InflateStatus::Ended || static_cast<int64_t>(body.inflated) + HEADER_SIZE != claimed)
    return 0;
  info.length = body.end;
  return 1;
}

// The types this family carves and the analysers that serve them.
const RawAnalyserFamily& FlashFamily() {
  static constexpr RawTypeDecl types[] = {
      {57, RawCategory::Multimedia, 9, u"ShockWave Flash file(.swf)", u"SWF", 118},
  };
  static constexpr int32_t served0[] = {57};
  static constexpr RawAnalyserDecl analysers[] = {
      {MakeRawAnalyser<FileSWFAnalyser>, 57, served0, std::span<const int32_t>{}}};
  static constexpr RawAnalyserFamily family{"swf", types, analysers};
  return family;
}

}  // namespace velmora
