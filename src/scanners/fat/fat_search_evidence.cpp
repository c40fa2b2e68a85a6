/*
 * Keeps the directory-sector records in one vector. Add appends only rising sector numbers, and
 * Range relies on that order for its two binary searches.
 */
#include "scanners/fat/fat_search_evidence.h"

#include <algorithm>

namespace velmora {

bool FATDirectorySectorMap::Add(const FATDirectorySectorRecord& record) {
  if (records_.size() >= limit_) return false;
  if (!records_.empty() && records_.back().sector >= record.sector) return false;
  records_.push_back(record);
  return true;
}

std::span<const FATDirectorySectorRecord> FATDirectorySectorMap::Range(int64_t first, int64_t end) const {
  const auto bySector = [](const FATDirectorySectorRecord& r, int64_t s) { return r.sector < s; };
  const auto begin = std::lower_bound(records_.begin(), records_.end(), first, bySector);
  // Searching from begin onward gives an empty span when end is not above first.
  const auto stop = std::lower_bound(begin, records_.end(), end, bySector);
  return {begin, stop};
}

}  // namespace velmora
