// The end-marker search: the file ends right after the first occurrence of a fixed byte
// pattern (compared ignoring ASCII case), looked for one byte at a time from the file's
// first byte.
#pragma once

#include <cstdint>

#include "scan/raw_file_info.h"
#include "storage/devices/storage_dev.h"

namespace velmora {

struct EndMarkerPattern {
  uint8_t bytes[64] = {};
  int32_t patternLength = 0;  // 1..64
  int64_t limit = 0;          // bytes searched at most; 0 = DEFAULT_RAW_MAX_FILE_SIZE
};

// Makes a pattern from `length` bytes of `text`; lengths above 64 are cut to 64.
EndMarkerPattern MakeEndMarkerPattern(const char* text, int32_t length, int64_t limit);

// Sets info.length to just after the marker and returns 1; when the limit is reached first,
// sets length = limit and returns 1 (the file is cut there). Returns 0 when the device ends
// or fails before either.
int32_t FindEndMarker(CRawFileInfo& info, IStorageDev* device, const EndMarkerPattern& pattern);

}  // namespace velmora
