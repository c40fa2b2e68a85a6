#include "raw/analysers/asf_analyser.h"

#include <cstdint>
#include <string_view>

#include "raw/analysers/analyser_util.h"
#include "raw/analysers/walk_end.h"
#include "raw/readers/byte_window_reader.h"

namespace velmora {

void FileASFAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C"),
               this);
}

int32_t FileASFAnalyser::CheckHeader(const uint8_t*, CRawFileInfo& info, CRAWSearchController*) {
  info.typeId = 5;
  return 1;
}

namespace {

// Top-level objects: a 16-byte GUID and a 64-bit little-endian size that counts the 24-byte
// object header. A file is a header object, a data object and, optionally, index objects.
constexpr const char* OBJECT_GUIDS[3] = {
    "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C",  // header
    "\x36\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C",  // data
    "\x90\x08\x00\x33\xB1\xE5\xCF\x11\x89\xF4\x00\xA0\xC9\x03\x49\xCB",  // simple index
};
constexpr int64_t FOUR_GIB = int64_t{1} << 32;

// Inside the header object (after its 30-byte header: GUID, size, object count, two reserved
// bytes), a stream properties object per stream names the stream's kind at 24.
constexpr int64_t HEADER_OBJECT_HEADER = 30;
constexpr int64_t OBJECT_HEADER = 24;
constexpr std::string_view STREAM_PROPERTIES(
    "\x91\x07\xDC\xB7\xB7\xA9\xCF\x11\x8E\xE6\x00\xC0\x0C\x20\x53\x65", 16);
constexpr std::string_view AUDIO_STREAM("\x40\x9E\x69\xF8\x4D\x5B\xCF\x11\xA8\xFD\x00\x80\x5F\x5C\x44\x2B",
                                        16);
constexpr int32_t MAX_HEADER_OBJECTS = 256;

// Whether every stream the header object lists is audio (a Windows Media Audio file).
bool AudioOnly(ByteWindowReader& reader, int64_t headerEnd) {
  int64_t pos = HEADER_OBJECT_HEADER;
  bool audio = false;
  // headerEnd may be as large as a damaged size field makes it: the room left is compared,
  // never pos plus a length.
  for (int32_t i = 0; i < MAX_HEADER_OBJECTS && pos <= headerEnd && headerEnd - pos >= OBJECT_HEADER; ++i) {
    const uint8_t* p = reader.GetBytes(pos, 40);
    if (p == nullptr) return false;
    const ByteSpan object(p, 40);
    if (HasBytesAt(object, 0, STREAM_PROPERTIES)) {
      if (!HasBytesAt(object, OBJECT_HEADER, AUDIO_STREAM)) return false;
      audio = true;
    }
    const uint64_t size = *ReadLE64(object, 16);
    if (size < static_cast<uint64_t>(OBJECT_HEADER) || size > static_cast<uint64_t>(headerEnd - pos)) break;
    pos += static_cast<int64_t>(size);
  }
  return audio;
}

}  // namespace

// A size that runs past the size limit ends the walk there; past 4 GiB as well, it is taken
// for damage and the file is cut at the limit.
int32_t FileASFAnalyser::MeasureLength(CRawFileInfo& info, IStorageDev* device) {
  const int64_t limit = RawMaxFileSize();
  ByteWindowReader reader(device, info.startSector);
  int64_t pos = 0;
  int64_t headerEnd = 0;
  for (int i = 0; i < 3; ++i) {
    const uint8_t* p = reader.GetBytes(pos, 24);
    // The index is optional: a file that ends with its data object where the device ends
    // is complete.
    if (p == nullptr && i == 2 && EndsInsideDevice(reader, pos)) break;
    if (p == nullptr) return 0;
    const ByteSpan object(p, 24);
    if (!HasBytesAt(object, 0, std::string_view(OBJECT_GUIDS[i], 16))) {
      if (i == 2) break;
      return 0;
    }
    const uint64_t size = *ReadLE64(object, 16);
    pos = size > static_cast<uint64_t>(INT64_MAX)
              ? INT64_MAX
              : CheckedAdd(pos, static_cast<int64_t>(size)).value_or(INT64_MAX);
    if (i == 0) headerEnd = pos;
    if (pos > limit) {
      if (pos > FOUR_GIB) pos = limit;
      break;
    }
  }
  info.length = pos;
  // Audio alone is listed as WMA.
  if (AudioOnly(reader, headerEnd)) info.typeId = 89;
  return 1;
}

// The types this family carves and the analysers that serve them.
const RawAnalyserFamily& AsfFamily() {
  static constexpr RawTypeDecl types[] = {
      {5, RawCategory::Multimedia, 2, u"Audio Streaming Format file(.asf)", u"ASF", 111},
      {89, RawCategory::Multimedia, 23, u"Windows Media Audio(.wma)", u"WMA", 0},
  };
  static constexpr int32_t served0[] = {5, 89};
  static constexpr RawAnalyserDecl analysers[] = {
      {MakeRawAnalyser<FileASFAnalyser>, -1, served0, std::span<const int32_t>{}}};
  static constexpr RawAnalyserFamily family{"asf", types, analysers};
  return family;
}

}  // namespace velmora
