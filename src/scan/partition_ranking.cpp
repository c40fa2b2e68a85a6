#include "scan/partition_ranking.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace velmora {

namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

uint64_t SaturatingAdd(uint64_t a, uint64_t b) { return b > kMax - a ? kMax : a + b; }

uint64_t SaturatingMul(uint64_t a, uint64_t b) { return a != 0 && b > kMax / a ? kMax : a * b; }

double Scaled(uint64_t v) { return v < 2 ? static_cast<double>(v) : std::log(static_cast<double>(v)); }

struct SectorRange {
  uint64_t first;
  uint64_t end;  // one past the last sector
};

// `deviceEnd` is the device's sector count. A candidate that starts inside the last free
// range and runs past the end of the device is taken as inside it: the source was cut short
// (an image copy that stopped), and the volume's sectors that exist can still be read.
bool Inside(const CSearchedPartitionInfo& candidate, const SectorRange& range, uint64_t deviceEnd) {
  if (candidate.startSector < range.first || candidate.startSector > range.end) return false;
  if (candidate.sectorCount <= range.end - candidate.startSector) return true;
  return range.end == deviceEnd && candidate.startSector < deviceEnd;
}

// The free range that holds the candidate, or free.end().
std::vector<SectorRange>::iterator Holder(std::vector<SectorRange>& free, const CSearchedPartitionInfo& c,
                                          uint64_t deviceEnd) {
  return std::find_if(free.begin(), free.end(),
                      [&c, deviceEnd](const SectorRange& r) { return Inside(c, r, deviceEnd); });
}

void DropOutside(std::vector<CSearchedPartitionInfo*>& remaining, std::vector<SectorRange>& free,
                 uint64_t deviceEnd) {
  std::erase_if(remaining, [&free, deviceEnd](CSearchedPartitionInfo* c) {
    return Holder(free, *c, deviceEnd) == free.end();
  });
}

// Index of the first candidate with the highest score above 0, or remaining.size().
size_t BestCandidate(const std::vector<CSearchedPartitionInfo*>& remaining) {
  size_t best = remaining.size();
  double bestScore = 0.0;
  for (size_t i = 0; i < remaining.size(); ++i) {
    if (remaining[i]->score > bestScore) {
      best = i;
      bestScore = remaining[i]->score;
    }
  }
  return best;
}

void SplitAround(std::vector<SectorRange>& free, const CSearchedPartitionInfo& picked, uint64_t deviceEnd) {
  const auto holder = Holder(free, picked, deviceEnd);
  const SectorRange whole = *holder;
  // Inside() ruled out overflow, or the candidate runs past the device's end (and so past
  // the end of its range).
  const uint64_t pickedEnd = picked.sectorCount <= whole.end - picked.startSector
                                 ? picked.startSector + picked.sectorCount
                                 : whole.end;
  const auto at = free.erase(holder);
  std::vector<SectorRange> parts;
  if (whole.first < picked.startSector) parts.push_back({whole.first, picked.startSector});
  if (pickedEnd < whole.end) parts.push_back({pickedEnd, whole.end});
  free.insert(at, parts.begin(), parts.end());
}

}  // namespace

uint64_t EvidenceValue(const CSearchedPartitionInfo& candidate) {
  const uint64_t records = SaturatingMul(30, candidate.recordMatchCount);
  const uint64_t signatures = SaturatingMul(2, candidate.signatureMatchCount);
  return SaturatingAdd(SaturatingAdd(records, signatures), candidate.bonusPoints);
}

void NormalizeScores(const SearchedPartitionList& list) {
  uint64_t vmax = 0;
  for (const auto& candidate : list) {
    if (candidate) vmax = std::max(vmax, EvidenceValue(*candidate));
  }
  const double denominator = vmax < 2 ? 1.0 : std::log(static_cast<double>(vmax));
  for (const auto& candidate : list) {
    if (candidate) candidate->score = Scaled(EvidenceValue(*candidate)) / denominator;
  }
}

void SortByScore(SearchedPartitionList& list) {
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
    const double sa = a ? a->score : -1.0;
    const double sb = b ? b->score : -1.0;
    return sa > sb;
  });
}

void SelectPartitions(const SearchedPartitionList& list, uint64_t deviceSectorCount) {
  std::vector<CSearchedPartitionInfo*> remaining;
  for (const auto& candidate : list) {
    if (candidate) remaining.push_back(candidate.get());
  }
  std::vector<SectorRange> free{{0, deviceSectorCount}};
  DropOutside(remaining, free, deviceSectorCount);
  while (!remaining.empty()) {
    const size_t best = BestCandidate(remaining);
    if (best == remaining.size()) break;
    CSearchedPartitionInfo* picked = remaining[best];
    picked->selected = 1;
    remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(best));
    SplitAround(free, *picked, deviceSectorCount);
    DropOutside(remaining, free, deviceSectorCount);
  }
}

}  // namespace velmora
