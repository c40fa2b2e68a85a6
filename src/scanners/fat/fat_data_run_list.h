// The extents of a file on FAT, in clusters minus 2: start sector = first data sector +
// startCluster x sectors per cluster, the first data sector being the volume start of the
// owning root.
#pragma once

#include <cstdint>
#include <memory>

#include "filetree/data_run_list.h"

namespace velmora {

class IFATTable;
class ClusterUseBits;

class CFATDataRunList : public IDataRunList {
 public:
  bool IsResident() const override { return false; }
  int32_t GetResidentOffset() const override { return 0; }

  // True when the runs are the file's own chain and it covers the size: every cluster came
  // from a link of the table. False for a guess, for a chain that ended (free, end or bad
  // mark) before the size was covered and had its last run stretched, and for a file laid
  // out without a table; such a file's first cluster is all the entry tells.
  bool ChainComplete() const { return chainComplete_; }
  void SetChainComplete(bool complete) { chainComplete_ = complete; }

 private:
  bool chainComplete_ = false;
};

// What the extent builder needs of the volume.
struct FATVolumeGeometry {
  uint8_t sectorsPerCluster = 1;
  int64_t totalSectors = 0;
};

// The extents of one file, or null when none can be given (see docs/formats/fat.md):
// - a deleted file with a table: `firstCluster`, then the free clusters above it, skipping
//   every cluster the table marks allocated (a link, an end mark, a bad mark: a live file or
//   folder holds it), until they cover the size or reach the end of the volume. The chain of
//   a deleted file is cleared, so this is a guess; it is the right one when the file was
//   written first-fit, as cameras do, and the clusters it skipped are still allocated;
// - otherwise the chain (all next values 0 without a table, so a deleted file lies
//   contiguously); a chain that ends early has its last run stretched to the size, over
//   clusters the table leaves free and inside the volume only (without a table: to the
//   size, and a stretch past the volume gives no extents), so a size the chain and the
//   free clusters after it cannot hold gives fewer bytes than the size says. The chain
//   walk ends once the bytes reach the size, or at the first cluster it has passed before (a
//   looping FAT): then the file keeps the clusters walked, and no stretch.
// Clusters of chains are marked in `useBits` when given; guessed clusters are not.
std::unique_ptr<CFATDataRunList> BuildFATDataRuns(IFATTable* table, const FATVolumeGeometry& volume,
                                                  uint32_t firstCluster, int64_t size, bool deleted,
                                                  ClusterUseBits* useBits);

}  // namespace velmora
