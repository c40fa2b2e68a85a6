/*
 * Fills the two extent lists: decoded mapping pairs go straight into the list itself, while
 * resident data becomes a single entry for the record's sector.
 */
#include "scanners/ntfs/ntfs_data_run_lists.h"

#include "scanners/ntfs/mapping_pairs.h"

namespace velmora {

bool CNoneResidentNTFSDataRunList::AddMappingPairs(ByteSpan bytes, int64_t clusterLimit) {
  return DecodeMappingPairs(bytes, *this, clusterLimit);
}

int64_t CNoneResidentNTFSDataRunList::TotalClusters() const {
  int64_t total = 0;
  for (const DataRun& run : GetRuns()) {
    // An overflowing sum is reported as the maximum instead of wrapping negative.
    if (__builtin_add_overflow(total, run.clusterCount, &total)) return std::numeric_limits<int64_t>::max();
  }
  return total;
}

CResidentNTFSDataRunList::CResidentNTFSDataRunList(uint64_t recordSector, int32_t valueOffset)
    : valueOffset_(valueOffset) {
  AddRun(DataRun{static_cast<int64_t>(recordSector), 1});
}

}  // namespace velmora
