// The sectors of a source that could not be read, as merged, ordered ranges. Filled by the
// rescue reader while anything reads the source; asked by the tree builders (which copy of
// a structure to trust), the writer (which saved files are damaged) and the reports.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace velmora {

struct SectorRange {
  int64_t start = 0;
  int64_t count = 0;
  bool operator==(const SectorRange&) const = default;
};

class CUnreadableMap {
 public:
  // Records [start, start + count); overlapping and touching ranges merge.
  void Add(int64_t start, int64_t count);
  // Sectors of [start, start + count) that are recorded.
  int64_t Count(int64_t start, int64_t count) const;
  // The end of the recorded range that holds `sector`, if one does.
  std::optional<int64_t> RangeEndAt(int64_t sector) const;
  // The first recorded sector after `sector`, if any.
  std::optional<int64_t> NextStartAfter(int64_t sector) const;
  int64_t TotalSectors() const;
  std::vector<SectorRange> Ranges() const;

 private:
  mutable std::mutex mutex_;
  std::map<int64_t, int64_t> ends_;  // start -> end (exclusive); disjoint, never touching
  int64_t total_ = 0;
};

}  // namespace velmora
