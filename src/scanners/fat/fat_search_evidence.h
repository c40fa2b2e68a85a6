// What the whole-device FAT search keeps of the directory sectors it met, for the tree
// builds that follow the scan. Sectors arrive in ascending order, so the records are a
// sorted vector (16 bytes each) rather than a tree map; the record count is capped so that
// a huge or hostile device cannot exhaust memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velmora {

// "." and ".." clusters of a sector that does not begin a subdirectory.
inline constexpr uint32_t FAT_NO_DOT_CLUSTER = 0xFFFFFFFF;

struct FATDirectorySectorRecord {
  int64_t sector = 0;
  uint32_t dotCluster = FAT_NO_DOT_CLUSTER;
  uint32_t dotDotCluster = FAT_NO_DOT_CLUSTER;

  bool BeginsSubdirectory() const { return dotCluster != FAT_NO_DOT_CLUSTER; }
};

class FATDirectorySectorMap {
 public:
  // 4 Mi records (64 MiB) stand for 2 GiB of directory sectors: far beyond any real card.
  static constexpr size_t kDefaultLimit = size_t{1} << 22;

  explicit FATDirectorySectorMap(size_t limit = kDefaultLimit) : limit_(limit) {}

  // Records `sector`; a sector at or below the last one recorded (a repeated chunk) and any
  // record past the limit are ignored. False when not recorded.
  bool Add(const FATDirectorySectorRecord& record);
  // The records with first <= sector < end, ascending.
  std::span<const FATDirectorySectorRecord> Range(int64_t first, int64_t end) const;
  size_t Size() const { return records_.size(); }
  bool Full() const { return records_.size() >= limit_; }
  void Clear() { records_.clear(); }

 private:
  size_t limit_;
  std::vector<FATDirectorySectorRecord> records_;
};

}  // namespace velmora
