/*
 * Scales the size by 1024 and picks the decimals from its magnitude: 1536 becomes 1.5 and prints
 * as "1.500KB", while 1023 prints as "1023B".
 */
#include "app/format_byte_size.h"

#include <cstdio>

namespace velmora {

std::string FormatByteSize(int64_t bytes) {
  static const char* const kUnits[] = {"B", "KB", "MB", "GB", "TB"};
  double x = static_cast<double>(bytes);
  int divisions = 0;
  // Four divisions reach TB, the last entry of kUnits.
  while (x >= 1024 && divisions < 4) {
    x /= 1024;
    ++divisions;
  }
  const char* format = x < 10 ? "%.3f%s" : x < 100 ? "%.2f%s" : x < 1000 ? "%.1f%s" : "%.0f%s";
  char text[64];
  std::snprintf(text, sizeof text, format, x, kUnits[divisions]);
  return text;
}

}  // namespace velmora
