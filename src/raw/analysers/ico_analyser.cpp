#include "raw/analysers/ico_analyser.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "raw/analysers/analyser_util.h"
#include "raw/analysers/walk_reading.h"
#include "raw/readers/byte_window_reader.h"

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

// Width and height bytes of 0 mean 256 pixels (Windows Vista's large icons, usually stored
// as PNG). An icon's entry has planes (0 or 1) and bits per pixel at 4 and 6; a cursor's has
// its hot spot there.
bool EntryPlausible(ByteSpan entry, int64_t directoryEnd, bool icon) {
  const uint32_t size = ReadLE32(entry, 8).value_or(0);
  const uint32_t offset = ReadLE32(entry, 12).value_or(0xFFFFFFFF);
  if (icon && (ReadLE16(entry, 4).value_or(0xFFFF) > 1 || ReadLE16(entry, 6).value_or(0xFFFF) > 32))
    return false;
  return entry[3] == 0 && size != 0 && size <= MAX_IMAGE_FIELD && offset >= directoryEnd &&
         offset <= MAX_IMAGE_FIELD;
}

// The end of the last image the directory lists, or 0 when the directory is not sound.
int64_t ImagesEnd(ByteSpan s) {
  const uint16_t count = ReadLE16(s, 4).value_or(0);
  if (count < 1 || count > MAX_IMAGES) return 0;
  const int64_t directoryEnd = static_cast<int64_t>(DIR_SIZE + ENTRY_SIZE * count);
  int64_t end = directoryEnd;
  for (size_t i = 0; i < count; ++i) {
    const auto entry = SubSpan(s, DIR_SIZE + ENTRY_SIZE * i, ENTRY_SIZE);
    if (!entry || !EntryPlausible(*entry, directoryEnd, s[2] == 1)) return 0;
    end = std::max<int64_t>(end, int64_t{ReadLE32(*entry, 12).value_or(0)} + ReadLE32(*entry, 8).value_or(0));
  }
  return end <= MAX_TOTAL ? end : 0;
}

// An image is a PNG file or a device-independent bitmap without its file header, starting
// with its header size (40, or 108 and 124 for the v4 and v5 headers).
bool ImageStartPlausible(ByteSpan start) {
  if (HasBytesAt(start, 0, "\x89PNG")) return true;
  const uint32_t headerSize = ReadLE32(start, 0).value_or(0);
  return headerSize == 40 || headerSize == 108 || headerSize == 124;
}

}  // namespace

FileICOAnalyser::FileICOAnalyser() { typeId = 31; }

void FileICOAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("\0\0\x01\0"), this);
  AddSignature(table, SignatureBytes("\0\0\x02\0"), this);
}

int32_t FileICOAnalyser::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  const ByteSpan s = SectorSpan(sector);
  if (ImagesEnd(s) == 0) return 0;
  info.typeId = s[2] == 1 ? 31 : 17;
  return 1;
}

// The directory's extent, once every image it lists starts like an image.
int32_t FileICOAnalyser::MeasureLength(CRawFileInfo& info, IStorageDev* device) {
  ByteWindowReader reader(device, info.startSector);
  const std::optional<ByteSpan> head = WindowSpan(reader, 0, static_cast<int32_t>(SECTOR_SIZE));
  if (!head) return 0;
  std::vector<uint8_t> directory(head->begin(), head->end());
  const ByteSpan s(directory.data(), directory.size());
  const int64_t end = ImagesEnd(s);
  if (end == 0 || end > BytesToDeviceEnd(device, info.startSector)) return 0;
  const uint16_t count = ReadLE16(s, 4).value_or(0);
  for (size_t i = 0; i < count; ++i) {
    const int64_t offset = ReadLE32(s, DIR_SIZE + ENTRY_SIZE * i + 12).value_or(0);
    const std::optional<ByteSpan> start = WindowSpan(reader, offset, 4);
    if (!start || !ImageStartPlausible(*start)) return 0;
  }
  info.length = end;
  return 1;
}

// The types this family carves and the analysers that serve them.
const RawAnalyserFamily& IconFamily() {
  static constexpr RawTypeDecl types[] = {
      {31, RawCategory::Graphics, 12, u"Icon file(.ico)", u"ICO", 136},
      {17, RawCategory::Unlisted, 0, u"Cursor file", u""},
  };
  static constexpr int32_t served0[] = {31};
  static constexpr RawAnalyserDecl analysers[] = {
      {MakeRawAnalyser<FileICOAnalyser>, 31, served0, std::span<const int32_t>{}}};
  static constexpr RawAnalyserFamily family{"ico", types, analysers};
  return family;
}

}  // namespace velmora
