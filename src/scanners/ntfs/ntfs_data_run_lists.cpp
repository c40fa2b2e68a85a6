/*
 * Builds run lists for both attribute forms: decoded mapping pairs, or a single run standing for a
 * resident value's record.
 */
#include "scanners/ntfs/ntfs_data_run_lists.h"

#include "scanners/ntfs/mapping_pairs.h"
#include "storage/devices/byte_reader.h"

namespace velmora {

bool CNoneResidentNTFSDataRunList::AddMappingPairs(ByteSpan bytes, int64_t clusterLimit) {
  return DecodeMappingPairs(bytes, *this, clusterLimit);
}

int64_t CNoneResidentNTFSDataRunList::TotalClusters() const {
  int64_t total = 0;
  for (const DataRun& run : GetRuns()) {
    const auto sum = CheckedAdd(total, run.clusterCount);
    // A sum that overflows saturates at the largest value, so damaged runs cannot wrap to a small
    // total.
    if (!sum) return std::numeric_limits<int64_t>::max();
    total = *sum;
  }
  return total;
}

CResidentNTFSDataRunList::CResidentNTFSDataRunList(uint64_t recordSector, int32_t valueOffset)
    : valueOffset_(valueOffset) {
  AddRun(DataRun{static_cast<int64_t>(recordSector), 1});
}

}  // namespace velmora
