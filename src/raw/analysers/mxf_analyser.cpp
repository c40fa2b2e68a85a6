#include "raw/analysers/mxf_analyser.h"

#include <optional>

#include "raw/analysers/analyser_util.h"
#include "raw/readers/byte_window_reader.h"

namespace velmora {

namespace {

// Every KLV triplet is a 16-byte SMPTE universal label as key (06 0E 2B 34 ...), a BER
// length (one byte below 80, or 8N followed by N bytes) and the value. A partition pack's
// key is 06 0E 2B 34 02 05 01 01 0D 01 02 01 01 with its kind in byte 13: 02 the header
// partition that opens the file, 03 a body partition, 04 the footer partition. After the
// footer come its header metadata and index segments, and often the random index pack
// (byte 13 = 11), which ends the file.
constexpr uint8_t UL_PREFIX[] = {0x06, 0x0E, 0x2B, 0x34};
constexpr uint8_t PARTITION_PREFIX[] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01,
                                        0x01, 0x0D, 0x01, 0x02, 0x01, 0x01};
constexpr size_t KIND_AT = 13;
constexpr uint8_t HEADER_PARTITION = 0x02;
constexpr uint8_t FOOTER_PARTITION = 0x04;
constexpr int64_t KEY_SIZE = 16;
constexpr int32_t MAX_TRIPLETS = 4'000'000;

bool StartsWith(const uint8_t* p, const uint8_t* prefix, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (p[i] != prefix[i]) return false;
  }
  return true;
}

bool IsPartitionKey(const uint8_t* p) { return StartsWith(p, PARTITION_PREFIX, sizeof(PARTITION_PREFIX)); }

struct Triplet {
  int64_t size = 0;  // key, length and value
  bool footer = false;
};

// The triplet at `pos`, or nullopt where no KLV triplet stands.
std::optional<Triplet> TripletAt(ByteWindowReader& reader, int64_t pos) {
  const uint8_t* p = reader.GetBytes(pos, KEY_SIZE + 9);
  if (p == nullptr || !StartsWith(p, UL_PREFIX, sizeof(UL_PREFIX))) return std::nullopt;
  const uint8_t first = p[KEY_SIZE];
  int64_t lengthBytes = 1;
  uint64_t length = first;
  if (first >= 0x80) {
    const int n = first & 0x7F;
    if (n == 0 || n > 8) return std::nullopt;
    length = 0;
    for (int i = 0; i < n; ++i) length = (length << 8) | p[KEY_SIZE + 1 + i];
    lengthBytes = 1 + n;
  }
  if (length > (uint64_t{1} << 50)) return std::nullopt;
  return Triplet{KEY_SIZE + lengthBytes + static_cast<int64_t>(length),
                 IsPartitionKey(p) && p[KIND_AT] == FOOTER_PARTITION};
}

}  // namespace

FileMXFAnalyser::FileMXFAnalyser() { typeId = RAW_TYPE_MXF; }

void FileMXFAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("\x06\x0E\x2B\x34\x02\x05\x01\x01\x0D\x01\x02\x01\x01\x02"), this);
}

// Only the header partition opens a file; body and footer partitions lie inside one.
int32_t FileMXFAnalyser::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  if (!IsPartitionKey(sector) || sector[KIND_AT] != HEADER_PARTITION) return 0;
  info.typeId = RAW_TYPE_MXF;
  return 1;
}

// Triplet by triplet. Once the footer partition has been walked, the file ends where the
// triplets stop, however far that lies; a file cut before its footer ends at the first
// triplet that passes the size limit.
int32_t FileMXFAnalyser::MeasureLength(CRawFileInfo& info, IStorageDev* device) {
  ByteWindowReader reader(device, info.startSector);
  const int64_t limit = RawMaxFileSize();
  int64_t pos = 0;
  bool footer = false;
  for (int32_t i = 0; i < MAX_TRIPLETS; ++i) {
    if (!footer && pos > limit) break;
    const auto triplet = TripletAt(reader, pos);
    if (!triplet) break;
    footer = footer || triplet->footer;
    pos += triplet->size;
  }
  if (pos == 0) return 0;
  info.length = pos;
  return 1;
}

// The types this family carves and the analysers that serve them.
const RawAnalyserFamily& MxfFamily() {
  static constexpr RawTypeDecl types[] = {
      {RAW_TYPE_MXF, RawCategory::Multimedia, 29, u"Material Exchange Format video(.mxf)", u"MXF", 0},
  };
  static constexpr int32_t served0[] = {RAW_TYPE_MXF};
  static constexpr RawAnalyserDecl analysers[] = {
      {MakeRawAnalyser<FileMXFAnalyser>, RAW_TYPE_MXF, served0, std::span<const int32_t>{}}};
  static constexpr RawAnalyserFamily family{"mxf", types, analysers};
  return family;
}

}  // namespace velmora
