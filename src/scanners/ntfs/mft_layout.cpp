/*
 * Maps a record number to a sector by turning it into a byte offset, then a VCN, and walking the
 * runs until one covers that VCN.
 */
#include "scanners/ntfs/mft_layout.h"

namespace velmora {

std::optional<int64_t> MftRecordSector(const MftLayout& layout, int64_t recordNumber) {
  if (layout.runs == nullptr || recordNumber < 0 || layout.sectorsPerCluster <= 0 || layout.recordSize <= 0) {
    return std::nullopt;
  }
  int64_t byte = 0;
  if (__builtin_mul_overflow(recordNumber, int64_t{layout.recordSize}, &byte)) return std::nullopt;
  const int64_t clusterBytes = int64_t{layout.sectorsPerCluster} * 512;
  int64_t vcn = byte / clusterBytes;
  const int64_t sectorInCluster = (byte % clusterBytes) / 512;
  // Inside the loop vcn is relative to the current run. Record 10 of 1024 bytes with 8 sectors per
  // cluster is byte 10240: VCN 2, sector 4 within it. After a 1-cluster run, a run starting at
  // cluster 500 gives cluster 501, so partitionStart + 4008 + 4.
  for (const DataRun& run : layout.runs->GetRuns()) {
    if (vcn >= run.clusterCount) {
      vcn -= run.clusterCount;
      continue;
    }
    if (run.IsSparse()) return std::nullopt;
    int64_t sector = 0;
    if (__builtin_mul_overflow(run.startCluster + vcn, int64_t{layout.sectorsPerCluster}, &sector) ||
        __builtin_add_overflow(sector, layout.partitionStart + sectorInCluster, &sector)) {
      return std::nullopt;
    }
    return sector;
  }
  return std::nullopt;
}

}  // namespace velmora
