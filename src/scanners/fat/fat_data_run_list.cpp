#include "scanners/fat/fat_data_run_list.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <vector>

#include "raw/cluster_use_bit_map.h"
#include "scanners/fat/fat_table.h"
#include "storage/devices/storage_dev.h"

namespace velmora {
namespace {

// Runs are collected here and joined while adjacent, then handed to the list.
class RunCollector {
 public:
  void AddCluster(int64_t runCluster) { Add(DataRun{runCluster, 1}); }
  void Add(const DataRun& run) {
    if (!runs_.empty() && runs_.back().startCluster + runs_.back().clusterCount == run.startCluster) {
      runs_.back().clusterCount += run.clusterCount;
    } else {
      runs_.push_back(run);
    }
  }
  bool Empty() const { return runs_.empty(); }
  const std::vector<DataRun>& Runs() const { return runs_; }
  std::unique_ptr<CFATDataRunList> Finish() const {
    if (runs_.empty()) return nullptr;
    auto list = std::make_unique<CFATDataRunList>();
    for (const DataRun& run : runs_) list->AddRun(run);
    return list;
  }

 private:
  std::vector<DataRun> runs_;
};

int64_t ClusterBytes(const FATVolumeGeometry& v) {
  return static_cast<int64_t>(v.sectorsPerCluster) * SECTOR_SIZE;
}

int64_t ClustersFor(int64_t bytes, const FATVolumeGeometry& v) {
  return bytes <= 0 ? 0 : (bytes - 1) / ClusterBytes(v) + 1;
}

bool EndsInsideVolume(const DataRun& run, const FATVolumeGeometry& v) {
  return (run.startCluster + run.clusterCount) * v.sectorsPerCluster <= v.totalSectors;
}

// Whether the table holds a cluster for some file or folder. FAT32 entries come back with
// their upper four bits, which are reserved: only the lower 28 tell free from allocated.
bool IsAllocated(uint32_t next) { return (next & 0x0FFFFFFF) != 0; }

// A deleted file's chain is gone: take its first cluster and the free clusters above it. A
// camera (like most FAT drivers) writes a new file into the first free clusters, so a file
// written into the gaps between kept files continues in the next free cluster after each
// kept one. The first cluster is taken even when it is allocated again: the entry says the
// file starts there, and skipping it would shift every later cluster.
std::unique_ptr<CFATDataRunList> GuessDeleted(IFATTable& table, const FATVolumeGeometry& v,
                                              uint32_t firstCluster, int64_t size) {
  RunCollector runs;
  const int64_t needed = ClustersFor(size, v);
  int64_t taken = 0;
  for (int64_t cluster = firstCluster; taken < needed; ++cluster) {
    if ((cluster - 2) * v.sectorsPerCluster >= v.totalSectors) break;
    if (cluster > 0xFFFFFFFFLL) break;
    if (cluster != firstCluster && IsAllocated(table.GetNextCluster(static_cast<uint32_t>(cluster))))
      continue;
    runs.AddCluster(cluster - 2);
    ++taken;
  }
  return runs.Finish();
}

// The clusters a chain walk has passed, as runs: a link into one of them closes a loop.
class SeenClusters {
 public:
  bool Holds(int64_t cluster, const DataRun& current) const {
    if (cluster >= current.startCluster && cluster < current.startCluster + current.clusterCount) return true;
    auto it = ends_.upper_bound(cluster);
    if (it == ends_.begin()) return false;
    return cluster < std::prev(it)->second;
  }
  void Add(const DataRun& run) { ends_[run.startCluster] = run.startCluster + run.clusterCount; }

 private:
  std::map<int64_t, int64_t> ends_;  // run start -> end (exclusive)
};

// How many clusters from `runCluster` (0 = cluster 2) on, at most `limit`, lie inside the
// volume and are free in the table. Without a table nothing tells where the file ends, so
// all `limit` are taken (and a run past the volume gives no extents).
int64_t FreeClustersAfter(IFATTable* table, const FATVolumeGeometry& v, int64_t runCluster, int64_t limit) {
  if (table == nullptr) return limit;
  const int64_t volumeClusters = v.totalSectors / v.sectorsPerCluster;
  const int64_t inside = std::max<int64_t>(volumeClusters - runCluster, 0);
  const int64_t bound = std::min(limit, inside);
  int64_t free = 0;
  while (free < bound) {
    const int64_t cluster = runCluster + free + 2;
    if (cluster > 0xFFFFFFFFLL || IsAllocated(table->GetNextCluster(static_cast<uint32_t>(cluster)))) break;
    ++free;
  }
  return free;
}

std::unique_ptr<CFATDataRunList> FollowChain(IFATTable* table, const FATVolumeGeometry& v,
                                             uint32_t firstCluster, int64_t size, bool deleted) {
  RunCollector runs;
  SeenClusters seen;
  DataRun current{static_cast<int64_t>(firstCluster) - 2, 1};
  int64_t collected = 0;
  uint32_t cluster = firstCluster;
  // Every step either grows the run or adds one, and the walk ends at the first cluster it
  // has passed before: a damaged FAT whose chain loops (or runs into another chain's loop)
  // yields each of its clusters once, whatever size the entry claims.
  while (true) {
    const uint32_t next = (table == nullptr || deleted) ? 0 : table->GetNextCluster(cluster);
    const bool loops = IsFATLink(next) && seen.Holds(static_cast<int64_t>(next) - 2, current);
    if (loops) {
      if (!EndsInsideVolume(current, v)) return nullptr;
      runs.Add(current);
      break;
    }
    if (next == cluster + 1 && collected + current.clusterCount * ClusterBytes(v) < size) {
      ++current.clusterCount;
      cluster = next;
      continue;
    }
    if (IsFATLink(next) && next != cluster + 1) {
      if (!EndsInsideVolume(current, v)) return nullptr;
      runs.Add(current);
      seen.Add(current);
      collected += current.clusterCount * ClusterBytes(v);
      if (collected >= size) break;
      current = DataRun{static_cast<int64_t>(next) - 2, 1};
      cluster = next;
      continue;
    }
    // Free, end, bad, or the file is already covered: the last run takes what is missing,
    // but only over clusters that the table leaves free and inside the volume. A size the
    // chain cannot hold (an entry claiming 0xFFFFFFFF bytes) must not take other files'
    // clusters; the caller caps the size to what the runs hold.
    const int64_t wanted = std::max<int64_t>(ClustersFor(size - collected, v), 0);
    if (wanted == 0) break;
    if (wanted <= current.clusterCount) {
      current.clusterCount = wanted;
    } else {
      current.clusterCount +=
          FreeClustersAfter(deleted ? nullptr : table, v, current.startCluster + current.clusterCount,
                            wanted - current.clusterCount);
    }
    if (!EndsInsideVolume(current, v)) return nullptr;
    runs.Add(current);
    break;
  }
  return runs.Finish();
}

void MarkUsed(const CFATDataRunList& list, ClusterUseBits& bits) {
  for (const DataRun& run : list.GetRuns()) {
    const int64_t end = std::min(run.startCluster + run.clusterCount, bits.Size());
    for (int64_t c = std::max<int64_t>(run.startCluster, 0); c < end; ++c) bits.Mark(c);
  }
}

// Whether the chain from `firstCluster` links, without a loop, through enough clusters for
// `size` bytes, its last one allocated (a free entry under a live file's cluster says the
// entry does not own it). The walk is bounded by the clusters the size needs.
bool ChainCoversSize(IFATTable& table, const FATVolumeGeometry& v, uint32_t firstCluster, int64_t size) {
  const int64_t needed = ClustersFor(size, v);
  SeenClusters seen;
  DataRun current{static_cast<int64_t>(firstCluster) - 2, 1};
  uint32_t cluster = firstCluster;
  for (int64_t walked = 1;; ++walked) {
    const uint32_t next = table.GetNextCluster(cluster);
    if (!IsAllocated(next)) return false;
    if (walked >= needed) return true;
    if (!IsFATLink(next)) return false;
    if (next == cluster + 1) {
      ++current.clusterCount;
    } else {
      seen.Add(current);
      current = DataRun{static_cast<int64_t>(next) - 2, 1};
    }
    if (seen.Holds(static_cast<int64_t>(next) - 2, DataRun{})) return false;  // a loop
    cluster = next;
  }
}

}  // namespace

std::unique_ptr<CFATDataRunList> BuildFATDataRuns(IFATTable* table, const FATVolumeGeometry& volume,
                                                  uint32_t firstCluster, int64_t size, bool deleted,
                                                  ClusterUseBits* useBits) {
  if (volume.sectorsPerCluster == 0 || firstCluster < 2 || size <= 0) return nullptr;
  if (deleted && table != nullptr) return GuessDeleted(*table, volume, firstCluster, size);
  auto list = FollowChain(table, volume, firstCluster, size, deleted);
  if (list && table != nullptr && !deleted)
    list->SetChainComplete(ChainCoversSize(*table, volume, firstCluster, size));
  if (list && useBits != nullptr) MarkUsed(*list, *useBits);
  return list;
}

}  // namespace velmora
