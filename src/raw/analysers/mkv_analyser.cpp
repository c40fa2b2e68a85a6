#include "raw/analysers/mkv_analyser.h"

#include <optional>
#include <string_view>

#include "raw/analysers/analyser_util.h"
#include "raw/readers/byte_window_reader.h"

namespace velmora {

FileAnalyser_mkv::FileAnalyser_mkv() { typeId = 77; }

void FileAnalyser_mkv::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("\x1A\x45\xDF\xA3"), this);
}

int32_t FileAnalyser_mkv::CheckHeader(const uint8_t*, CRawFileInfo& info, CRAWSearchController*) {
  info.typeId = 77;
  return 1;
}

namespace {

// EBML variable-length numbers: the first set bit of the first byte gives the width w (1 to
// 8 bytes); the value is the first byte without that bit, then the other w - 1 bytes,
// big-endian.
struct VarInt {
  uint64_t value;
  size_t width;
  bool unknown;  // all value bits set: "size unknown"
};

std::optional<VarInt> ReadVarInt(ByteSpan data, size_t pos) {
  const auto first = ReadU8(data, pos);
  if (!first || *first == 0) return std::nullopt;
  size_t width = 1;
  while ((*first & (0x80 >> (width - 1))) == 0) ++width;
  if (!InBounds(data.size(), pos, width)) return std::nullopt;
  const uint8_t marker = static_cast<uint8_t>(0x80 >> (width - 1));
  uint64_t value = *first & (marker - 1);
  bool allOnes = value == static_cast<uint64_t>(marker - 1);
  for (size_t i = 1; i < width; ++i) {
    value = (value << 8) | data[pos + i];
    allOnes = allOnes && data[pos + i] == 0xFF;
  }
  return VarInt{value, width, allOnes};
}

// The DocType element (42 82) of the EBML header data: its string tells Matroska, WebM or
// another EBML document.
std::optional<int32_t> DocTypeOf(ByteSpan header) {
  for (size_t i = 0; i + 1 < header.size(); ++i) {
    if (header[i] != 0x42 || header[i + 1] != 0x82) continue;
    const auto size = ReadVarInt(header, i + 2);
    if (!size) return std::nullopt;
    const auto text = SubSpan(header, i + 2 + size->width, size->value);
    if (!text) return std::nullopt;
    const std::string_view docType(reinterpret_cast<const char*>(text->data()), text->size());
    if (docType == "matroska") return 77;
    if (docType == "webm") return 78;
    return 79;
  }
  return std::nullopt;
}

}  // namespace

// The EBML header and the start of the segment both lie in the first sector; the segment's
// size ends the file. A segment of unknown size (a live recording never finalised) tells no
// length.
int32_t FileAnalyser_mkv::MeasureLength(CRawFileInfo& info, IStorageDev* device) {
  ByteWindowReader reader(device, info.startSector);
  const uint8_t* p = reader.GetBytes(0, SECTOR_SIZE);
  if (p == nullptr) return 0;
  const ByteSpan sector(p, SECTOR_SIZE);
  const auto headerSize = ReadVarInt(sector, 4);
  if (!headerSize) return 0;
  const size_t headerStart = 4 + headerSize->width;
  const auto header = SubSpan(sector, headerStart, headerSize->value);
  if (!header) return 0;
  const size_t segment = headerStart + header->size();
  if (segment + 4 >= SECTOR_SIZE || !HasBytesAt(sector, segment, "\x18\x53\x80\x67")) return 0;
  const auto segmentSize = ReadVarInt(sector, segment + 4);
  if (!segmentSize) return 0;
  const auto type = DocTypeOf(*header);
  if (!type) return 0;
  info.typeId = *type;
  const uint64_t size = segmentSize->unknown ? 0 : segmentSize->value;
  if (size == 0 || size > (uint64_t{1} << 56)) return 0;
  info.length = static_cast<int64_t>(segment + 4 + segmentSize->width + size);
  return 1;
}

// The types this family carves and the analysers that serve them.
const RawAnalyserFamily& MatroskaFamily() {
  static constexpr RawTypeDecl types[] = {
      {77, RawCategory::Multimedia, 15, u"matroska file(.mkv)", u"MKV", 0},
      {78, RawCategory::Multimedia, 16, u"webm file(.webm)", u"WEBM", 0},
      {79, RawCategory::Multimedia, 17, u"ebml file(.ebml)", u"EBML", 0},
  };
  static constexpr int32_t served0[] = {77, 78, 79};
  static constexpr RawAnalyserDecl analysers[] = {{MakeRawAnalyser<FileAnalyser_mkv>, 77, served0, served0}};
  static constexpr RawAnalyserFamily family{"mkv", types, analysers};
  return family;
}

}  // namespace velmora
