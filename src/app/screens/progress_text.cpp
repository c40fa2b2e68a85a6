#include "app/screens/progress_text.h"

#include <cstdio>

namespace velmora {

int64_t ProgressUnit(uint64_t first, uint64_t last) {
  const uint64_t span = last > first ? last - first : 0;
  if (span <= 1000) return 1;
  uint64_t unit = 10;
  while (span / unit > 1000) unit *= 10;
  return static_cast<int64_t>(unit);
}

int64_t TimeLeftMs(int64_t range, int64_t position, int64_t elapsedMs) {
  if (position <= 0 || range <= position || elapsedMs <= 0) return 0;
  // Work in hundredths of the elapsed time, as the dialog always has: the estimate is
  // coarse, and the products stay far from overflowing for any disk size.
  const long double perUnit =
      static_cast<long double>(elapsedMs) / 100.0L / static_cast<long double>(position);
  return static_cast<int64_t>(static_cast<long double>(range - position) * perUnit * 100.0L);
}

std::string FormatClock(int64_t ms) {
  const int64_t seconds = ms / 1000;
  char text[48];
  std::snprintf(text, sizeof(text), "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return text;
}

}  // namespace velmora
