// One extent of a file, in clusters of the volume that holds it.
#pragma once

#include <cstdint>

namespace velmora {

// A run with no storage (it reads as zeros).
inline constexpr int64_t SPARSE_RUN = -1;

struct DataRun {
  // First cluster relative to the volume, or SPARSE_RUN. Cluster n starts at sector
  // volume start + n * sectors per cluster.
  int64_t startCluster = 0;
  int64_t clusterCount = 0;

  bool IsSparse() const { return startCluster == SPARSE_RUN; }
  bool operator==(const DataRun&) const = default;
};

}  // namespace velmora
