// Ranking of the candidate partitions after the scan: a score from the evidence, a stable
// sort by it, and a greedy choice of candidates that do not overlap.
#pragma once

#include <cstdint>

#include "scan/searched_partition_info.h"

namespace velmora {

// The evidence value v = 30 x recordMatchCount + 2 x signatureMatchCount + bonusPoints,
// saturating at the largest 64-bit number instead of wrapping.
uint64_t EvidenceValue(const CSearchedPartitionInfo& candidate);

// score = (v < 2 ? v : ln v) / (vmax < 2 ? 1 : ln vmax), so the best candidate scores 1.
void NormalizeScores(const SearchedPartitionList& list);

// By score, highest first; equal scores keep their order.
void SortByScore(SearchedPartitionList& list);

// Marks (selected = 1) a set of candidates that lie inside [0, deviceSectorCount) and do not
// overlap, taking the best score first; candidates scoring 0 are never selected, and of
// equal scores the earlier in the list wins. A candidate that starts inside the device and
// runs past its end (a source cut short) counts as inside it.
void SelectPartitions(const SearchedPartitionList& list, uint64_t deviceSectorCount);

}  // namespace velmora
