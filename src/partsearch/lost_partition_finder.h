// The quick lost-partition search as one call: the FAT, NTFS and exFAT checkers, the
// cylinder and 1 MiB rules, and every found volume collected in ascending order.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "partsearch/lost_partition_record.h"
#include "storage/devices/storage_dev.h"

namespace velmora {

struct LostPartitionSearchHooks {
  // Asked before every proposal; true stops the search with what it found so far.
  std::function<bool()> cancelled;
  // Proposals done out of at most `total`.
  std::function<void(int64_t done, int64_t total)> progress;
};

struct LostPartitionSearchResult {
  std::vector<LostPartitionRecord> volumes;  // by start sector
  bool completed = false;                    // false when cancelled
};

// `heads` and `sectorsPerTrack` are the disk's reported geometry (0 when it reports none).
LostPartitionSearchResult FindLostPartitions(IStorageDev* disk, int64_t heads, int64_t sectorsPerTrack,
                                             const LostPartitionSearchHooks& hooks = {});

}  // namespace velmora
