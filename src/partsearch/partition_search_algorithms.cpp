/*
 * Yields ascending multiples of a fixed step from a single running index, which AdvanceProbe alone
 * moves.
 */
#include "partsearch/partition_search_algorithms.h"

#include <limits>

namespace velmora {

// A step below 1 becomes 1, since the methods below divide by it.
CStepPartitionSearch::CStepPartitionSearch(int64_t step, int64_t deviceSectorCount, int32_t kind)
    : step_(step > 0 ? step : 1),
      deviceSectorCount_(deviceSectorCount > 0 ? deviceSectorCount : 0),
      kind_(kind) {}

int64_t CStepPartitionSearch::GetProbeCount() { return deviceSectorCount_ / step_; }

int64_t CStepPartitionSearch::CurrentProbe() {
  // Saturates rather than wrapping: a proposal past every disk ends the search.
  if (probeIndex_ > std::numeric_limits<int64_t>::max() / step_) return std::numeric_limits<int64_t>::max();
  return probeIndex_ * step_;
}

int64_t CStepPartitionSearch::AdvanceProbe() {
  const int64_t current = CurrentProbe();
  // Once saturated, the index stays put, so later calls keep returning the maximum.
  if (current != std::numeric_limits<int64_t>::max()) ++probeIndex_;
  return current;
}

}  // namespace velmora
