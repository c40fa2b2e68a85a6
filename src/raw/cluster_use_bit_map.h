// Which clusters of a volume a file of a rebuilt tree still uses, so that the raw tree
// builder can leave out carved files that merely start inside a listed file.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "raw/is_cluster_used.h"

namespace velmora {

class CFileNode;

// One bit per cluster: bit i stands for FAT cluster i + 2, which is also run cluster i.
class ClusterUseBits {
 public:
  explicit ClusterUseBits(int64_t count = 0) : bits_(count > 0 ? static_cast<size_t>(count) : 0, false) {}
  int64_t Size() const { return static_cast<int64_t>(bits_.size()); }
  // Indexes outside the bits are ignored.
  void Mark(int64_t index) {
    if (index >= 0 && index < Size()) bits_[static_cast<size_t>(index)] = true;
  }
  bool Test(int64_t index) const { return index >= 0 && index < Size() && bits_[static_cast<size_t>(index)]; }

 private:
  std::vector<bool> bits_;
};

class CClusterUseBitMap : public IIsClusterUsed {
 public:
  // `bits` is not owned and must outlive the map.
  CClusterUseBitMap(const ClusterUseBits* bits, int64_t firstDataSector, uint8_t sectorsPerCluster,
                    int64_t clusterCount)
      : bits_(bits),
        firstDataSector_(firstDataSector),
        sectorsPerCluster_(sectorsPerCluster),
        clusterCount_(clusterCount) {}

  // Sectors before the data area or past its last cluster count as used.
  bool IsClusterUsed(int64_t sector) override;

 private:
  const ClusterUseBits* bits_;
  int64_t firstDataSector_;
  uint8_t sectorsPerCluster_;
  int64_t clusterCount_;
};

// A map for any finished tree: every node's extents, breadth first, are marked in `bits`
// (clusters outside the bits are ignored). Null when `root` knows no volume location.
std::unique_ptr<CClusterUseBitMap> BuildClusterUseMapFromTree(CFileNode* root, ClusterUseBits* bits,
                                                              int64_t clusterCount);

}  // namespace velmora
