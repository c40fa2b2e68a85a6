// The arithmetic and texts of the progress dialogs: the bar's unit for a 64-bit range, the
// time-left estimate and the clock.
#pragma once

#include <cstdint>
#include <string>

namespace velmora {

// 1 when the range spans at most 1000, else the smallest power of ten (at least 10) that
// brings it to 1000 or less, so the bar's integer range stays small.
int64_t ProgressUnit(uint64_t first, uint64_t last);

// Milliseconds left, from how far the work got in `elapsedMs`; 0 (not known yet) until some
// progress was made.
int64_t TimeLeftMs(int64_t range, int64_t position, int64_t elapsedMs);

// "H:MM:SS" ("0:04:07"), as every progress window shows its times.
std::string FormatClock(int64_t ms);

}  // namespace velmora
