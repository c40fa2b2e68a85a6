/*
 * Shifts a tick count to the 1970 epoch, then splits it into whole seconds and nanoseconds.
 */
#include "filetree/recover/file_time_conversion.h"

#include <limits>

namespace velmora {

namespace {
constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kNanosecondsPerTick = 100;
}  // namespace

std::optional<platform::Timestamp> FileTimeToTimestamp(FileTime time) {
  if (time == 0 || time > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    return std::nullopt;
  }
  const int64_t ticks = static_cast<int64_t>(time) - FILETIME_UNIX_EPOCH;
  int64_t seconds = ticks / kTicksPerSecond;
  int64_t remainder = ticks % kTicksPerSecond;
  // Division truncates toward zero: one tick before 1970 gives 0 seconds and remainder -1, which
  // becomes second -1 with 9999999 ticks, or 999999900 ns.
  if (remainder < 0) {  // before 1970: keep nanoseconds in [0, 1e9)
    --seconds;
    remainder += kTicksPerSecond;
  }
  return platform::Timestamp{seconds, remainder * kNanosecondsPerTick};
}

}  // namespace velmora
