/*
 * Maps an MFT record number to its absolute sector by walking the MFT's runs, which must be in VCN
 * order and start at VCN 0.
 */
#include "scanners/ntfs/mft_layout.h"

#include "storage/devices/byte_reader.h"

namespace velmora {

std::optional<int64_t> MftRecordSector(const MftLayout& layout, int64_t recordNumber) {
  if (layout.runs == nullptr || recordNumber < 0 || layout.sectorsPerCluster <= 0 || layout.recordSize <= 0) {
    return std::nullopt;
  }
  // With 1024-byte records and 8 sectors per cluster, record 13 is byte 13312: VCN 3, sector 2. In
  // a run of 4 clusters at 100 that is 103 * 8 + 2 = 826 sectors past the partition start.
  const auto byte = CheckedMul(recordNumber, int64_t{layout.recordSize});
  if (!byte) return std::nullopt;
  const int64_t clusterBytes = int64_t{layout.sectorsPerCluster} * 512;
  int64_t vcn = *byte / clusterBytes;
  const int64_t sectorInCluster = (*byte % clusterBytes) / 512;
  for (const DataRun& run : layout.runs->GetRuns()) {
    if (vcn >= run.clusterCount) {
      vcn -= run.clusterCount;
      continue;
    }
    if (run.IsSparse()) return std::nullopt;
    const auto offset = CheckedMul(run.startCluster + vcn, int64_t{layout.sectorsPerCluster});
    return offset ? CheckedAdd(*offset, layout.partitionStart + sectorInCluster) : std::nullopt;
  }
  return std::nullopt;
}

}  // namespace velmora
