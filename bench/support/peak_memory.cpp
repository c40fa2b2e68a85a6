/*
 * Asks the kernel through getrusage and gives -1 when that call fails.
 */
#include "peak_memory.h"

#include <sys/resource.h>

namespace velmora::bench {

int64_t PeakResidentKiB() {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return -1;
  return static_cast<int64_t>(usage.ru_maxrss);  // Linux reports KiB
}

}  // namespace velmora::bench
