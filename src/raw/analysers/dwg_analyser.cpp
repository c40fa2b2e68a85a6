#include "raw/analysers/dwg_analyser.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "raw/analysers/analyser_util.h"
#include "raw/analysers/walk_reading.h"

namespace velmora {

namespace {

constexpr int32_t VERSION_SIZE = 8;  // "AC10xx" and two zero bytes

// R2004 (AC1018): the 0x6C-byte file header at 0x80 is XORed with a fixed pseudo-random
// sequence. Its first 16 bytes ("AcFssFcAJMB" 00 and a zero 32-bit value) therefore always
// read as below, and the file ends with a second copy of the whole encrypted header.
constexpr uint8_t R2004_HEADER_START[16] = {0x68, 0x40, 0xF8, 0xF7, 0x92, 0x2A, 0xB5, 0xEF,
                                            0x18, 0xDD, 0x0B, 0xF1, 0xF1, 0xBB, 0xE9, 0xEB};
constexpr int32_t R2004_HEADER_START_SIZE = 16;
constexpr int64_t R2004_HEADER_OFFSET = 128;
constexpr int64_t R2004_SEARCH_START = 144;
constexpr int64_t R2004_HEADER_COPY_SIZE = 108;  // 0x6C
constexpr int64_t R2004_SEARCH_LIMIT = 524287999;
constexpr int64_t R2004_FIRST_SECTOR_END = 512;

// R13 to R2000: the image seeker at 13, the locator count at 21, then locators of 9 bytes
// at 25 (section number byte, 32-bit position, 32-bit size).
constexpr size_t R2000_IMAGE_SEEKER = 13;
constexpr size_t R2000_LOCATOR_COUNT = 21;
constexpr int64_t R2000_LOCATORS = 25;
constexpr int32_t R2000_LOCATOR_SIZE = 9;
constexpr size_t LOCATOR_POSITION = 1;
constexpr size_t LOCATOR_SIZE = 5;
constexpr uint32_t R2000_MAX_LOCATORS = 100;
constexpr int32_t R2000_FIXED_HEADER = 25;
// The sentinel that opens the preview image section.
constexpr uint8_t IMAGE_SENTINEL[16] = {0x1F, 0x25, 0x6D, 0x07, 0xD4, 0x36, 0x28, 0x28,
                                        0x9D, 0x57, 0xCA, 0x3F, 0x9D, 0x44, 0x10, 0x2B};

bool SixteenBytesAt(ByteWindowReader& reader, int64_t pos, const uint8_t (&bytes)[16]) {
  const std::optional<ByteSpan> s = WindowSpan(reader, pos, 16);
  return s && BytesEqual(*s, 0, ByteSpan(bytes));
}

// R2004: search for the copy of the header; the file ends 108 bytes after its start.
int32_t MeasureR2004(ByteWindowReader& reader, CRawFileInfo& info, int64_t limit) {
  if (!SixteenBytesAt(reader, R2004_HEADER_OFFSET, R2004_HEADER_START)) return 0;
  for (int64_t pos = R2004_SEARCH_START;; ++pos) {
    if (pos > R2004_SEARCH_LIMIT || pos >= limit) {
      info.length = pos;
      return 1;
    }
    const std::optional<ByteSpan> s = WindowSpan(reader, pos, R2004_HEADER_START_SIZE);
    if (!s) {
      if (pos <= R2004_FIRST_SECTOR_END) return 0;
      info.length = pos;
      return 1;
    }
    if (BytesEqual(*s, 0, ByteSpan(R2004_HEADER_START))) {
      info.length = pos + R2004_HEADER_COPY_SIZE;
      return 1;
    }
  }
}

// R13 to R2000: the section the locators put last ends the file.
int32_t MeasureR2000(ByteWindowReader& reader, CRawFileInfo& info) {
  const std::optional<ByteSpan> header = WindowSpan(reader, 0, R2000_FIXED_HEADER);
  if (!header) return 0;
  const uint32_t imageSeeker = ReadLE32(*header, R2000_IMAGE_SEEKER).value_or(0);
  const uint32_t count = ReadLE32(*header, R2000_LOCATOR_COUNT).value_or(0);
  if (imageSeeker == 0 || count == 0 || count > R2000_MAX_LOCATORS) return 0;
  if (!SixteenBytesAt(reader, imageSeeker, IMAGE_SENTINEL)) return 0;
  uint32_t lastPosition = 0;
  uint32_t lastSize = 0;
  bool found = false;
  for (uint32_t i = 0; i < count; ++i) {
    const std::optional<ByteSpan> locator =
        WindowSpan(reader, R2000_LOCATORS + static_cast<int64_t>(i) * R2000_LOCATOR_SIZE, R2000_LOCATOR_SIZE);
    if (!locator) return 0;
    const uint32_t position = ReadLE32(*locator, LOCATOR_POSITION).value_or(0);
    if (!found || position > lastPosition) {
      lastPosition = position;
      lastSize = ReadLE32(*locator, LOCATOR_SIZE).value_or(0);
      found = true;
    }
  }
  if (lastPosition == 0 || lastSize == 0) return 0;
  info.length = static_cast<int64_t>(lastPosition) + lastSize;
  return 1;
}

}  // namespace

FileDWGAnalyser::FileDWGAnalyser() { typeId = 21; }

void FileDWGAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("AC1018\0\0"), this);
  AddSignature(table, SignatureBytes("AC1015\0\0"), this);
  AddSignature(table, SignatureBytes("AC1014\0\0"), this);
  AddSignature(table, SignatureBytes("AC1013\0\0"), this);
  AddSignature(table, SignatureBytes("AC1009\0\0"), this);
  AddSignature(table, SignatureBytes("AC1012\0\0"), this);
}

int32_t FileDWGAnalyser::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  const ByteSpan s = SectorSpan(sector);
  if (!HasBytesAt(s, 0, SignatureBytes("AC1018\0\0")) && !HasBytesAt(s, 0, SignatureBytes("AC1015\0\0")) &&
      !HasBytesAt(s, 0, SignatureBytes("AC1014\0\0")) && !HasBytesAt(s, 0, SignatureBytes("AC1013\0\0")) &&
      !HasBytesAt(s, 0, SignatureBytes("AC1009\0\0")) && !HasBytesAt(s, 0, SignatureBytes("AC1012\0\0")))
    return 0;
  info.typeId = 21;
  return 1;
}

// The version string chooses the rule; R11/R12 drawings (AC1009) and anything else are not
// measured.
int32_t FileDWGAnalyser::MeasureLength(CRawFileInfo& info, IStorageDev* device) {
  ByteWindowReader reader(device, info.startSector);
  const std::optional<ByteSpan> version = WindowSpan(reader, 0, VERSION_SIZE);
  if (!version) return 0;
  int32_t result = 0;
  if (HasBytesAt(*version, 0, SignatureBytes("AC1018\0\0"))) {
    result = MeasureR2004(reader, info, RawMaxFileSize());
  } else if (HasBytesAt(*version, 0, SignatureBytes("AC1015\0\0")) ||
             HasBytesAt(*version, 0, SignatureBytes("AC1014\0\0")) ||
             HasBytesAt(*version, 0, SignatureBytes("AC1013\0\0")) ||
             HasBytesAt(*version, 0, SignatureBytes("AC1012\0\0"))) {
    result = MeasureR2000(reader, info);
  }
  if (result != 0) info.length = CutAtDeviceEnd(info.length, device, info.startSector);
  return result;
}

// The types this family carves and the analysers that serve them.
const RawAnalyserFamily& DwgFamily() {
  static constexpr RawTypeDecl types[] = {
      {21, RawCategory::Graphics, 6, u"AutoCAD Drawing file(.dwg)", u"DWG", 130},
  };
  static constexpr int32_t served0[] = {21};
  static constexpr RawAnalyserDecl analysers[] = {
      {MakeRawAnalyser<FileDWGAnalyser>, 21, served0, std::span<const int32_t>{}}};
  static constexpr RawAnalyserFamily family{"dwg", types, analysers};
  return family;
}

}  // namespace velmora
