// The exFAT allocation bitmap: one bit per cluster of the heap, bit 0 of byte 0 standing for
// cluster 2. A set bit means the cluster is in use by a live file or folder; deleting a file
// clears its bits, so a clear bit under a deleted file means nothing has taken it since.
#pragma once

#include <cstdint>
#include <vector>

#include "storage/devices/byte_reader.h"

namespace velmora {

class ExFATAllocationBitmap {
 public:
  ExFATAllocationBitmap() = default;
  // `bytes` as read from the bitmap's clusters; `clusterCount` clusters are mapped. A bitmap
  // shorter than the heap leaves the clusters past its end marked as used, so that nothing
  // is carved from clusters whose state is unknown.
  ExFATAllocationBitmap(ByteSpan bytes, uint32_t clusterCount);

  // The bytes an allocation bitmap needs for `clusterCount` clusters.
  static uint64_t BytesFor(uint32_t clusterCount) { return (uint64_t{clusterCount} + 7) / 8; }

  // Whether `cluster` (2 to clusterCount + 1) is marked in use; clusters outside the heap
  // count as used.
  bool IsAllocated(uint32_t cluster) const;
  uint32_t ClusterCount() const { return clusterCount_; }
  bool Empty() const { return clusterCount_ == 0; }

 private:
  std::vector<uint8_t> bits_;
  uint32_t clusterCount_ = 0;
  uint32_t coveredClusters_ = 0;
};

}  // namespace velmora
