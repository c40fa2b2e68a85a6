// The pieces a file's extent list is copied in: the order, sizes and places of the reads
// and of the runs of zeros that make up its content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "filetree/data_run.h"

namespace velmora {

struct ExtentPiece {
  // Zeros: `bytes` zero bytes that are written without reading (a sparse run).
  // Otherwise `sectors` sectors from `sector` are read (-1: a run that lies nowhere, read as
  // zeros) and the first `bytes` of them written.
  bool zeros = false;
  int64_t sector = -1;
  int64_t sectors = 0;
  uint64_t bytes = 0;
};

// Walks the runs in order until `size` bytes are covered or the runs end. Stored runs are
// cut into reads of at most `maxSectors`, and never read further than the size needs; a
// sparse run is one piece of zeros. Runs of no clusters are skipped. Holds a reference to
// `runs`, which must outlive it and not change meanwhile.
class ExtentWalk {
 public:
  ExtentWalk(const std::deque<DataRun>& runs, uint64_t volumeStartSector, int32_t sectorsPerCluster,
             uint64_t size, int64_t maxSectors);

  // The next piece; false when the file is covered or the runs are used up.
  bool Next(ExtentPiece* piece);

  // Bytes still to be read from stored runs (not zeros), capped by the size: what a copy
  // would read from the device.
  uint64_t StoredBytesLeft() const;

 private:
  bool StartRun();

  const std::deque<DataRun>& runs_;
  uint64_t volumeStartSector_;
  int32_t sectorsPerCluster_;
  int64_t maxSectors_;
  uint64_t missing_;
  size_t nextRun_ = 0;
  // The stored run being cut into reads.
  bool inRun_ = false;
  int64_t sector_ = -1;
  uint64_t sectorsLeft_ = 0;
};

// The first sector of cluster `cluster` of a volume, or -1 when the cluster is negative, the
// layout is not valid or the sum overflows (a run that points nowhere).
int64_t VolumeClusterToSector(uint64_t volumeStartSector, int32_t sectorsPerCluster, int64_t cluster);

// Bytes of `clusters` clusters, saturating instead of overflowing.
uint64_t ClusterRunBytes(int64_t clusters, int32_t sectorsPerCluster);

}  // namespace velmora
