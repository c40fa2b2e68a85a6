#include "raw/analysers/unicode_htm_analyser.h"

#include <optional>
#include <string_view>

#include "raw/analysers/analyser_util.h"
#include "raw/analysers/walk_reading.h"

namespace velmora {

namespace {

// After the byte-order mark FF FE the page is UTF-16 little-endian: one 16-bit unit per
// character of the ASCII tags looked for here.
constexpr int64_t TEXT_START = 2;
constexpr int64_t DECLARATION_MARK = 4;  // "!" of a page starting "<!"
constexpr int64_t LAST_OPENING_TAG_START = 498;
constexpr int64_t SCAN_START = 14;  // past "<HTML>" right after the mark
constexpr int64_t SCAN_LIMIT = 1048576;
// "</HTML>" and the character after it (usually the line end) belong to the page.
constexpr int64_t CLOSING_TAG_STEP = 16;
constexpr std::string_view OPENING_TAG = "<html>";
constexpr std::string_view CLOSING_TAG = "</html>";
constexpr uint16_t NONCHARACTER = 0xFFFF;
constexpr uint16_t BYTE_ORDER_MARK = 0xFEFF;

// Whether the UTF-16 characters at `pos` are `tag`, ignoring ASCII case.
bool TagAt(ByteWindowReader& reader, int64_t pos, std::string_view tag) {
  const std::optional<ByteSpan> s = WindowSpan(reader, pos, static_cast<int32_t>(2 * tag.size()));
  if (!s) return false;
  for (size_t i = 0; i < tag.size(); ++i) {
    const uint16_t unit = ReadLE16(*s, 2 * i).value_or(0);
    if (unit > 0x7F || AsciiLower(static_cast<uint8_t>(unit)) != static_cast<uint8_t>(tag[i])) return false;
  }
  return true;
}

bool CharacterAt(ByteWindowReader& reader, int64_t pos, char c) {
  const std::optional<ByteSpan> s = WindowSpan(reader, pos, 2);
  return s && ReadLE16(*s, 0) == static_cast<uint16_t>(c);
}

bool OpeningTagNearStart(ByteWindowReader& reader) {
  for (int64_t pos = TEXT_START; pos <= LAST_OPENING_TAG_START; pos += 2) {
    if (TagAt(reader, pos, OPENING_TAG)) return true;
  }
  return false;
}

}  // namespace

FileUnicodeHTMAnalyser::FileUnicodeHTMAnalyser() { typeId = 30; }

void FileUnicodeHTMAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("\xFF\xFE<\0"), this);
}

int32_t FileUnicodeHTMAnalyser::CheckHeader(const uint8_t*, CRawFileInfo& info, CRAWSearchController*) {
  info.typeId = 30;
  return 1;
}

// The page must open with <HTML> or a "<!" declaration and hold <HTML> in its first 500
// bytes; it ends after </HTML> and one more character, at a character no page holds (FFFF,
// a second byte-order mark, zero), or 1 MiB from its start.
int32_t FileUnicodeHTMAnalyser::MeasureLength(CRawFileInfo& info, IStorageDev* device) {
  ByteWindowReader reader(device, info.startSector);
  if (!WindowSpan(reader, 0, 2)) return 0;
  if (!TagAt(reader, TEXT_START, OPENING_TAG) && !CharacterAt(reader, DECLARATION_MARK, '!')) return 0;
  if (!OpeningTagNearStart(reader)) return 0;
  int64_t pos = SCAN_START;
  while (pos <= SCAN_LIMIT) {
    const std::optional<ByteSpan> s = WindowSpan(reader, pos, 2);
    if (!s) return 0;
    const uint16_t unit = ReadLE16(*s, 0).value_or(0);
    if (unit == '<' && TagAt(reader, pos, CLOSING_TAG)) {
      pos += CLOSING_TAG_STEP;
      break;
    }
    if (unit == NONCHARACTER || unit == BYTE_ORDER_MARK || unit == 0) break;
    pos += 2;
  }
  info.length = CutAtDeviceEnd(pos, device, info.startSector);
  return 1;
}

}  // namespace velmora
