#include "raw/analysers/tif_analyser.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "raw/analysers/analyser_util.h"
#include "raw/analysers/camera_raw_files.h"
#include "raw/analysers/tiff_field_type.h"
#include "raw/readers/byte_window_reader.h"

namespace velmora {

namespace {

// Header: "II*\0" (little-endian) or "MM\0*" (big-endian), first IFD offset (32-bit at 4).
// An IFD is a 16-bit entry count, 12-byte entries (tag 16-bit, type 16-bit, count 32-bit,
// value or value offset 32-bit) and the 32-bit offset of the next IFD. A value of up to four
// bytes sits in the entry itself, left-justified; a longer one lies at the value offset.
constexpr uint16_t TAG_STRIP_OFFSETS = 273;
constexpr uint16_t TAG_STRIP_BYTE_COUNTS = 279;
constexpr uint16_t TYPE_SHORT = 3;
constexpr uint32_t MAX_ENTRIES = 512;
constexpr int64_t ENTRY_SIZE = 12;

class TiffWalk {
 public:
  TiffWalk(ByteWindowReader& reader, bool littleEndian, int64_t limit)
      : reader_(reader), le_(littleEndian), limit_(limit) {}

  std::optional<uint32_t> U16(int64_t pos) {
    const uint8_t* p = reader_.GetBytes(pos, 2);
    if (p == nullptr) return std::nullopt;
    const ByteSpan s(p, 2);
    return le_ ? ReadLE16(s, 0) : ReadBE16(s, 0);
  }
  std::optional<uint32_t> U32(int64_t pos) {
    const uint8_t* p = reader_.GetBytes(pos, 4);
    if (p == nullptr) return std::nullopt;
    const ByteSpan s(p, 4);
    return le_ ? ReadLE32(s, 0) : ReadBE32(s, 0);
  }
  // One value of a SHORT or LONG array at pos.
  std::optional<uint32_t> Value(int64_t pos, uint16_t type) {
    return type == TYPE_SHORT ? U16(pos) : U32(pos);
  }

  // The values of a strip array whose entry lies at `entry`: in the entry when they fit in
  // four bytes, else at the value offset, which must lie inside the size limit.
  std::optional<std::vector<uint32_t>> Array(int64_t entry, uint16_t type, uint32_t count) {
    const int64_t unit = type == TYPE_SHORT ? 2 : 4;
    const int64_t bytes = unit * count;
    int64_t at = entry + 8;
    if (bytes > 4) {
      const auto offset = U32(entry + 8);
      if (!offset || *offset + bytes > limit_) return std::nullopt;
      at = *offset;
    }
    std::vector<uint32_t> values;
    for (uint32_t i = 0; i < count; ++i) {
      const auto v = Value(at + unit * i, type);
      if (!v) return std::nullopt;
      values.push_back(*v);
    }
    return values;
  }

 private:
  ByteWindowReader& reader_;
  bool le_;
  int64_t limit_;
};

}  // namespace

FileTIFAnalyser::FileTIFAnalyser() { typeId = 59; }

void FileTIFAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("MM\0*"), this);
  AddSignature(table, SignatureBytes("II*\0"), this);
}

int32_t FileTIFAnalyser::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  const ByteSpan s = SectorSpan(sector);
  if (!HasBytesAt(s, 0, SignatureBytes("MM\0*")) && !HasBytesAt(s, 0, SignatureBytes("II*\0"))) return 0;
  // A camera raw file is a TIFF too, but its picture lies beyond the first IFD (a thumbnail):
  // the raw analyser measures it whole, under its own extension.
  if (CameraRawTypeOf(s)) return 0;
  info.typeId = 59;
  return 1;
}

// The first IFD's strips give the picture's extent: the end of the last strip, or the sum of
// the strip sizes when that is larger. Writers such as libtiff put the IFD and the values it
// points to (strip tables, resolutions, texts) after the pixel data, so their ends count
// too: without them a carved file would lose its directory and open as nothing.
int32_t FileTIFAnalyser::MeasureLength(CRawFileInfo& info, IStorageDev* device) {
  ByteWindowReader reader(device, info.startSector);
  const uint8_t* h = reader.GetBytes(0, 8);
  if (h == nullptr) return 0;
  const ByteSpan head(h, 8);
  bool littleEndian = true;
  if (HasBytesAt(head, 0, SignatureBytes("MM\0*"))) {
    littleEndian = false;
  } else if (!HasBytesAt(head, 0, SignatureBytes("II*\0"))) {
    return 1;
  }
  const int64_t limit = RawMaxFileSize();
  TiffWalk walk(reader, littleEndian, limit);
  const int64_t ifd = *walk.U32(4);
  if (ifd > limit) return 0;
  const auto count = walk.U16(ifd);
  if (!count || *count > MAX_ENTRIES) return 0;

  int64_t end = ifd + 2 + ENTRY_SIZE * *count + 4;
  std::vector<uint32_t> offsets;
  std::vector<uint32_t> byteCounts;
  for (uint32_t i = 0; i < *count; ++i) {
    const int64_t entry = ifd + 2 + ENTRY_SIZE * i;
    const auto tag = walk.U16(entry);
    const auto type = walk.U16(entry + 2);
    const auto valueCount = walk.U32(entry + 4);
    const auto value = walk.U32(entry + 8);
    if (!tag || !type || !valueCount || !value) return 0;
    if (*tag == TAG_STRIP_OFFSETS || *tag == TAG_STRIP_BYTE_COUNTS) {
      auto values = walk.Array(entry, static_cast<uint16_t>(*type), *valueCount);
      if (!values) return 0;
      (*tag == TAG_STRIP_OFFSETS ? offsets : byteCounts) = std::move(*values);
    }
    const int64_t valueBytes = TiffTypeUnit(static_cast<uint16_t>(*type)) * *valueCount;
    if (valueBytes > 4 && *value + valueBytes <= limit) end = std::max(end, *value + valueBytes);
  }
  int64_t sum = 0;
  for (size_t i = 0; i < byteCounts.size(); ++i) {
    sum += byteCounts[i];
    if (i < offsets.size()) end = std::max(end, int64_t{offsets[i]} + byteCounts[i]);
  }
  info.length = std::max(end, sum);
  return 1;
}

// The types this family carves and the analysers that serve them.
const RawAnalyserFamily& TiffFamily() {
  static constexpr RawTypeDecl types[] = {
      {59, RawCategory::Graphics, 21, u"Tagged Image File(.tif)", u"TIF", 143},
  };
  static constexpr int32_t served0[] = {59};
  static constexpr RawAnalyserDecl analysers[] = {
      {MakeRawAnalyser<FileTIFAnalyser>, 59, served0, std::span<const int32_t>{}}};
  static constexpr RawAnalyserFamily family{"tif", types, analysers};
  return family;
}

}  // namespace velmora
