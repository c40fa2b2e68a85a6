/*
 * Keeps its own copy of the bitmap bytes and answers cluster queries from it.
 */
#include "scanners/exfat/exfat_allocation_bitmap.h"

#include <algorithm>

namespace velmora {

ExFATAllocationBitmap::ExFATAllocationBitmap(ByteSpan bytes, uint32_t clusterCount)
    : clusterCount_(clusterCount) {
  const uint64_t needed = BytesFor(clusterCount);
  const size_t kept = static_cast<size_t>(std::min<uint64_t>(needed, bytes.size()));
  bits_.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(kept));
  // For 20 clusters, 2 bytes cover 16; 3 bytes hold 24 bits but are capped at 20.
  coveredClusters_ = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{kept} * 8, clusterCount));
}

bool ExFATAllocationBitmap::IsAllocated(uint32_t cluster) const {
  if (cluster < 2) return true;
  const uint32_t index = cluster - 2;
  if (index >= coveredClusters_) return true;
  // Lowest bit first: cluster 11 is index 9, bit 1 of byte 1.
  return (bits_[index / 8] >> (index % 8) & 1) != 0;
}

}  // namespace velmora
