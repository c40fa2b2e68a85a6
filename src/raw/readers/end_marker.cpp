#include "raw/readers/end_marker.h"

#include <algorithm>
#include <cstring>

#include "raw/readers/byte_window_reader.h"
#include "scan/scan_options.h"

namespace velmora {

namespace {

uint8_t AsciiLower(uint8_t c) { return (c >= 'A' && c <= 'Z') ? static_cast<uint8_t>(c + ('a' - 'A')) : c; }

bool EqualsIgnoringCase(const uint8_t* a, const uint8_t* b, int32_t length) {
  for (int32_t i = 0; i < length; ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

}  // namespace

EndMarkerPattern MakeEndMarkerPattern(const char* text, int32_t length, int64_t limit) {
  EndMarkerPattern pattern;
  pattern.patternLength = std::clamp<int32_t>(length, 0, static_cast<int32_t>(sizeof(pattern.bytes)));
  std::memcpy(pattern.bytes, text, static_cast<size_t>(pattern.patternLength));
  pattern.limit = limit;
  return pattern;
}

// Positions whose first byte cannot start the pattern are passed over a window run at a
// time; only where the first byte matches (either case) is the whole pattern compared.
int32_t FindEndMarker(CRawFileInfo& info, IStorageDev* device, const EndMarkerPattern& pattern) {
  if (pattern.patternLength <= 0 || pattern.patternLength > static_cast<int32_t>(sizeof(pattern.bytes)))
    return 0;
  const int64_t limit = pattern.limit != 0 ? pattern.limit : DEFAULT_RAW_MAX_FILE_SIZE;
  const uint8_t first = AsciiLower(pattern.bytes[0]);
  ByteWindowReader reader(device, info.startSector);
  int64_t pos = 0;
  while (true) {
    if (pos >= limit) {
      info.length = pos;
      return 1;
    }
    const WindowRun run = reader.GetRun(pos, pattern.patternLength);
    if (run.count == 0) return 0;
    const int64_t count = std::min(run.count, limit - pos);
    for (int64_t i = 0; i < count; ++i) {
      if (AsciiLower(run.bytes[i]) == first &&
          EqualsIgnoringCase(run.bytes + i, pattern.bytes, pattern.patternLength)) {
        info.length = pos + i + pattern.patternLength;
        return 1;
      }
    }
    pos += count;
  }
}

}  // namespace velmora
