// The candidate NTFS volumes of one full scan, ordered by first sector, and the two ways a
// candidate is made: from a boot sector (read as the volume's first sector and as the backup
// at its last sector) and from a piece of evidence that lies at a known cluster of the volume
// (MakeRunCandidate).
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "scanners/ntfs/searched_ntfs_partition_info.h"
#include "storage/devices/byte_reader.h"

namespace velmora {

class NtfsCandidateSet {
 public:
  using Map = std::multimap<int64_t, std::unique_ptr<CSearchedNTFSPartitionInfo>>;

  void SetDeviceSectors(int64_t sectors) { deviceSectors_ = sectors; }

  // A boot sector (already recognised) found at `sector`: the backup reading, then the
  // primary reading.
  void AddBootSector(ByteSpan boot, int64_t sector);

  // Evidence at sector E that lies in cluster L of a volume with clusters of k sectors puts the
  // volume's first sector at E - L x k. None when that is negative or closer than 8 sectors
  // to E. Candidates already there take the flag (with NCF_FROM_FOLDER_INDEX also a record
  // match); otherwise a candidate reaching the device's end is added. Returns whether any
  // candidate took the evidence.
  bool MakeRunCandidate(int64_t evidenceSector, int64_t cluster, int32_t sectorsPerCluster, uint32_t flag);

  Map& Candidates() { return candidates_; }
  size_t Size() const { return candidates_.size(); }

 private:
  struct BootFacts {
    int64_t totalSectors = 0;
    int32_t sectorsPerCluster = 0;
    uint64_t serial = 0;
    int64_t mftCluster = -1;
  };
  std::unique_ptr<CSearchedNTFSPartitionInfo> MakeBootCandidate(int64_t start, const BootFacts& facts,
                                                                uint32_t kind) const;
  // True when the backup reading matched a volume already known from its primary.
  bool AddBackupReading(const BootFacts& facts, int64_t sector);
  void ForgetBackupBefore(int64_t start, int64_t totalSectors);

  Map candidates_;
  int64_t deviceSectors_ = 0;
};

}  // namespace velmora
