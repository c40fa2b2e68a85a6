// The process's peak resident memory, for the benchmarks' per-phase figures.
#pragma once

#include <cstdint>

namespace velmora::bench {

// The largest resident set the process has had so far, in KiB (getrusage's ru_maxrss). It
// only grows: read after each phase, it is the peak up to the end of that phase.
int64_t PeakResidentKiB();

}  // namespace velmora::bench
