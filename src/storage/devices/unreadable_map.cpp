/*
 * Keeps a set of sector stretches as an ordered map from start to exclusive end, with a running
 * total. Add merges ranges that overlap or touch, so the stored ones stay disjoint with gaps
 * between them, and the lookups rely on that. Each method takes the mutex.
 */
#include "storage/devices/unreadable_map.h"

#include <algorithm>
#include <limits>

#include "storage/devices/byte_reader.h"

namespace velmora {

void CUnreadableMap::Add(int64_t start, int64_t count) {
  if (start < 0 || count <= 0 || !CheckedAdd(start, count)) return;
  int64_t low = start;
  int64_t high = start + count;
  std::lock_guard lock(mutex_);
  // The first range that could touch [low, high) is the one before the first start > low.
  auto it = ends_.upper_bound(low);
  // Touching counts as overlap: with [10, 20) and [30, 40) stored, adding 10 sectors at 20 steps
  // back to the first, absorbs both and stores [10, 40), moving the total from 20 to 30.
  if (it != ends_.begin() && std::prev(it)->second >= low) --it;
  while (it != ends_.end() && it->first <= high) {
    low = std::min(low, it->first);
    high = std::max(high, it->second);
    total_ -= it->second - it->first;
    it = ends_.erase(it);
  }
  ends_.emplace(low, high);
  total_ += high - low;
}

int64_t CUnreadableMap::Count(int64_t start, int64_t count) const {
  if (start < 0 || count <= 0 || !CheckedAdd(start, count)) return 0;
  const int64_t end = start + count;
  std::lock_guard lock(mutex_);
  auto it = ends_.upper_bound(start);
  // The range before may reach past start, so it is looked at too; one that ends earlier adds
  // nothing.
  if (it != ends_.begin()) --it;
  int64_t found = 0;
  for (; it != ends_.end() && it->first < end; ++it) {
    const int64_t low = std::max(start, it->first);
    const int64_t high = std::min(end, it->second);
    if (low < high) found += high - low;
  }
  return found;
}

std::optional<int64_t> CUnreadableMap::RangeEndAt(int64_t sector) const {
  std::lock_guard lock(mutex_);
  auto it = ends_.upper_bound(sector);
  if (it == ends_.begin()) return std::nullopt;
  --it;
  if (sector < it->second) return it->second;
  return std::nullopt;
}

std::optional<int64_t> CUnreadableMap::NextStartAfter(int64_t sector) const {
  std::lock_guard lock(mutex_);
  // Strictly after: a range that starts at the sector itself is skipped.
  auto it = ends_.upper_bound(sector);
  if (it == ends_.end()) return std::nullopt;
  return it->first;
}

int64_t CUnreadableMap::TotalSectors() const {
  std::lock_guard lock(mutex_);
  return total_;
}

std::vector<SectorRange> CUnreadableMap::Ranges() const {
  std::lock_guard lock(mutex_);
  std::vector<SectorRange> out;
  out.reserve(ends_.size());
  for (const auto& [start, end] : ends_) out.push_back({start, end - start});
  return out;
}

}  // namespace velmora
