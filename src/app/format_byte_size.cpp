#include "app/format_byte_size.h"

#include <cstdio>

namespace velmora {

std::string FormatByteSize(int64_t bytes) {
  static const char* const kUnits[] = {"B", "KB", "MB", "GB", "TB"};
  char text[64];
  if (bytes < 1024) {
    std::snprintf(text, sizeof text, "%lld B", static_cast<long long>(bytes));
    return text;
  }
  double x = static_cast<double>(bytes);
  int divisions = 0;
  // 1023.6 KB would print as "1024 KB": such a size is written in the next unit.
  while (x >= 1023.5 && divisions < 4) {
    x /= 1024;
    ++divisions;
  }
  // The digits are chosen from the rounded value, so 9.996 KB prints as "10.0 KB".
  const char* format = x < 9.995 ? "%.2f %s" : x < 999.95 ? "%.1f %s" : "%.0f %s";
  std::snprintf(text, sizeof text, format, x, kUnits[divisions]);
  return text;
}

}  // namespace velmora
