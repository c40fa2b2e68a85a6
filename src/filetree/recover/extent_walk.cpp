/*
 * Cuts a file's run list into the pieces a copy handles one at a time: reads of stored sectors and
 * stretches of zeros. Next hands them out in order and lowers missing_, the bytes of the size not
 * yet covered; a stored run stays open across calls in inRun_, sector_ and sectorsLeft_ until it
 * is used up. StoredBytesLeft sums the rest from the same state without changing it. The two free
 * functions do the arithmetic that can overflow, one answering -1 and the other the largest value.
 */
#include "filetree/recover/extent_walk.h"

#include <algorithm>
#include <limits>

#include "storage/devices/storage_dev.h"

namespace velmora {

namespace {

constexpr int64_t kNowhere = -1;

}  // namespace

int64_t VolumeClusterToSector(uint64_t volumeStartSector, int32_t sectorsPerCluster, int64_t cluster) {
  if (cluster < 0 || sectorsPerCluster <= 0 ||
      volumeStartSector > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    return kNowhere;
  }
  int64_t offset = 0;
  int64_t sector = 0;
  if (__builtin_mul_overflow(cluster, static_cast<int64_t>(sectorsPerCluster), &offset) ||
      __builtin_add_overflow(static_cast<int64_t>(volumeStartSector), offset, &sector)) {
    return kNowhere;
  }
  return sector;
}

uint64_t ClusterRunBytes(int64_t clusters, int32_t sectorsPerCluster) {
  uint64_t bytes = 0;
  const uint64_t clusterBytes = static_cast<uint64_t>(sectorsPerCluster) * SECTOR_SIZE;
  if (__builtin_mul_overflow(static_cast<uint64_t>(clusters), clusterBytes, &bytes)) {
    return std::numeric_limits<uint64_t>::max();
  }
  return bytes;
}

// The read limit is raised to at least 1: with 0, Next would return pieces of no sectors for ever
// and missing_ would not fall.
ExtentWalk::ExtentWalk(const std::deque<DataRun>& runs, uint64_t volumeStartSector, int32_t sectorsPerCluster,
                       uint64_t size, int64_t maxSectors)
    : runs_(runs),
      volumeStartSector_(volumeStartSector),
      sectorsPerCluster_(sectorsPerCluster),
      maxSectors_(std::max<int64_t>(1, maxSectors)),
      missing_(size) {}

// Moves to the next run with clusters; a stored one becomes the run being cut. False when
// none is left.
bool ExtentWalk::StartRun() {
  while (nextRun_ < runs_.size()) {
    const DataRun& run = runs_[nextRun_];
    if (run.clusterCount > 0) {
      return true;
    }
    ++nextRun_;
  }
  return false;
}

bool ExtentWalk::Next(ExtentPiece* piece) {
  while (missing_ > 0) {
    if (!inRun_) {
      if (!StartRun()) {
        return false;
      }
      const DataRun& run = runs_[nextRun_++];
      if (run.IsSparse()) {
        const uint64_t bytes = std::min(ClusterRunBytes(run.clusterCount, sectorsPerCluster_), missing_);
        missing_ -= bytes;
        *piece = {true, kNowhere, 0, bytes};
        return true;
      }
      inRun_ = true;
      sector_ = VolumeClusterToSector(volumeStartSector_, sectorsPerCluster_, run.startCluster);
      sectorsLeft_ = ClusterRunBytes(run.clusterCount, sectorsPerCluster_) / SECTOR_SIZE;
    }
    if (sectorsLeft_ == 0) {
      inRun_ = false;
      continue;
    }
    // Rounded up to whole sectors: with 1000 bytes missing and 512-byte sectors, 2 sectors are
    // read but the piece's `bytes` is 1000, so the rest is not written.
    const uint64_t neededSectors = (missing_ + SECTOR_SIZE - 1) / SECTOR_SIZE;
    const int64_t count =
        static_cast<int64_t>(std::min({static_cast<uint64_t>(maxSectors_), sectorsLeft_, neededSectors}));
    // A run whose end would pass the largest sector number turns into one that lies nowhere;
    // sector_ then stays -1 for the rest of the run, while its bytes still count towards the size.
    if (sector_ != kNowhere && sector_ > std::numeric_limits<int64_t>::max() - count) {
      sector_ = kNowhere;
    }
    const uint64_t bytes = std::min(static_cast<uint64_t>(count) * SECTOR_SIZE, missing_);
    *piece = {false, sector_, count, bytes};
    missing_ -= bytes;
    sectorsLeft_ -= static_cast<uint64_t>(count);
    if (sector_ != kNowhere) {
      sector_ += count;
    }
    return true;
  }
  return false;
}

uint64_t ExtentWalk::StoredBytesLeft() const {
  uint64_t stored = 0;
  uint64_t missing = missing_;
  if (inRun_) {
    const uint64_t bytes = sectorsLeft_ > std::numeric_limits<uint64_t>::max() / SECTOR_SIZE
                               ? std::numeric_limits<uint64_t>::max()
                               : sectorsLeft_ * SECTOR_SIZE;
    stored = std::min(bytes, missing);
    missing -= stored;
  }
  // Sparse runs use up the size too. With 10000 bytes missing, a sparse run of 4096 bytes leaves
  // 5904, so a stored run of 8192 after it adds 5904.
  for (size_t i = nextRun_; i < runs_.size() && missing > 0; ++i) {
    const DataRun& run = runs_[i];
    if (run.clusterCount <= 0) {
      continue;
    }
    const uint64_t bytes = std::min(ClusterRunBytes(run.clusterCount, sectorsPerCluster_), missing);
    missing -= bytes;
    if (!run.IsSparse()) {
      stored += bytes;
    }
  }
  return stored;
}

}  // namespace velmora
