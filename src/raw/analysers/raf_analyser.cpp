#include "raw/analysers/raf_analyser.h"

#include <algorithm>

#include "raw/analysers/analyser_util.h"
#include "raw/readers/range_reader.h"

namespace velmora {

namespace {

// The header: "FUJIFILMCCD-RAW " (16 bytes), the format version (4 ASCII digits), the camera
// id (8) and its name (32, zero-padded), the directory version (4) and 20 bytes more; at 84
// the big-endian offset and length of the JPEG preview, at 92 of the meta data (the raw size,
// layout and white balance records) and at 100 of the CFA data (the raw samples, in newer
// files a TIFF-like block of their own). Every section lies inside the file, so the file ends
// where the last of them ends. Each file starts with the magic: a new file at each magic.
constexpr char MAGIC[] = "FUJIFILMCCD-RAW ";
constexpr size_t SECTIONS_AT = 84;
constexpr size_t SECTION_COUNT = 3;
constexpr size_t HEADER_SIZE = SECTIONS_AT + SECTION_COUNT * 8;

// The end of the furthest section, or nullopt when a section has no length, begins inside the
// header, or the JPEG does not come first.
std::optional<int64_t> SectionsEnd(ByteSpan s) {
  int64_t end = 0;
  uint32_t previous = 0;
  for (size_t i = 0; i < SECTION_COUNT; ++i) {
    const uint32_t offset = ReadBE32(s, SECTIONS_AT + i * 8).value_or(0);
    const uint32_t length = ReadBE32(s, SECTIONS_AT + i * 8 + 4).value_or(0);
    if (offset < HEADER_SIZE || length == 0 || offset < previous) return std::nullopt;
    previous = offset;
    end = std::max(end, int64_t{offset} + length);
  }
  return end;
}

}  // namespace

FileRAFAnalyser::FileRAFAnalyser() { typeId = RAW_TYPE_RAF; }

void FileRAFAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes(MAGIC), this);
}

// The format and directory versions are ASCII digits; the sections must be in order.
int32_t FileRAFAnalyser::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  const ByteSpan s = SectorSpan(sector);
  if (!HasBytesAt(s, 0, SignatureBytes(MAGIC))) return 0;
  for (size_t i = 16; i < 20; ++i) {
    if (s[i] < '0' || s[i] > '9') return 0;
  }
  if (!SectionsEnd(s)) return 0;
  info.typeId = RAW_TYPE_RAF;
  return 1;
}

int32_t FileRAFAnalyser::MeasureLength(CRawFileInfo& info, IStorageDev* device) {
  RangeReader reader(device, info.startSector);
  uint8_t header[HEADER_SIZE];
  if (reader.ReadRange(header, 0, static_cast<int32_t>(HEADER_SIZE)) != static_cast<int32_t>(HEADER_SIZE))
    return 0;
  const auto end = SectionsEnd(ByteSpan(header));
  if (!end) return 0;
  info.length = *end;
  return 1;
}

// The types this family carves and the analysers that serve them.
const RawAnalyserFamily& RafFamily() {
  static constexpr RawTypeDecl types[] = {
      {RAW_TYPE_RAF, RawCategory::Graphics, 33, u"Fujifilm raw image(.raf)", u"RAF", 0},
  };
  static constexpr int32_t served0[] = {RAW_TYPE_RAF};
  static constexpr RawAnalyserDecl analysers[] = {
      {MakeRawAnalyser<FileRAFAnalyser>, RAW_TYPE_RAF, served0, std::span<const int32_t>{}}};
  static constexpr RawAnalyserFamily family{"raf", types, analysers};
  return family;
}

}  // namespace velmora
