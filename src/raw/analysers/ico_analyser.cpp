#include "raw/analysers/ico_analyser.h"

#include "raw/analysers/analyser_util.h"

namespace velmora {

namespace {

// ICONDIR: reserved 0, resource type (1 icon, 2 cursor), image count; then 16-byte
// ICONDIRENTRYs: width, height, colour count, reserved, planes, bit count (16-bit at 6),
// image size (32-bit at 8) and image offset (32-bit at 12).
constexpr size_t DIR_SIZE = 6;
constexpr size_t ENTRY_SIZE = 16;
constexpr uint16_t MAX_IMAGES = 16;
constexpr uint32_t MAX_IMAGE_FIELD = 10485760;  // size and offset each at most 10 MiB
constexpr int64_t MAX_TOTAL = 1048576;

bool EntryPlausible(ByteSpan entry) {
  return entry[0] != 0 && entry[1] != 0 && entry[3] == 0 && ReadLE16(entry, 6).value_or(0xFFFF) <= 256 &&
         ReadLE32(entry, 8).value_or(0xFFFFFFFF) <= MAX_IMAGE_FIELD &&
         ReadLE32(entry, 12).value_or(0xFFFFFFFF) <= MAX_IMAGE_FIELD;
}

}  // namespace

FileICOAnalyser::FileICOAnalyser() { typeId = 31; }

void FileICOAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("\0\0\x01\0"), this);
  AddSignature(table, SignatureBytes("\0\0\x02\0"), this);
}

int32_t FileICOAnalyser::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  const ByteSpan s = SectorSpan(sector);
  const uint16_t count = ReadLE16(s, 4).value_or(0);
  if (count < 1 || count > MAX_IMAGES) return 0;
  int64_t total = DIR_SIZE;
  for (size_t i = 0; i < count; ++i) {
    const auto entry = SubSpan(s, DIR_SIZE + ENTRY_SIZE * i, ENTRY_SIZE);
    if (!entry || !EntryPlausible(*entry)) return 0;
    total += ENTRY_SIZE + ReadLE32(*entry, 8).value_or(0);
  }
  if (total >= MAX_TOTAL + 1) return 0;
  info.typeId = s[2] == 1 ? 31 : 17;
  info.length = total;
  return 1;
}

}  // namespace velmora
