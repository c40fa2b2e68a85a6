#include "scanners/ntfs/ntfs_candidate_set.h"

#include <algorithm>

#include "scanners/ntfs/ntfs_boot_sector.h"
#include "storage/devices/byte_reader.h"

namespace velmora {
namespace {

// A volume smaller than this is no volume.
constexpr int64_t kMinVolumeSectors = 8;

}  // namespace

std::unique_ptr<CSearchedNTFSPartitionInfo> NtfsCandidateSet::MakeBootCandidate(int64_t start,
                                                                                const BootFacts& facts,
                                                                                uint32_t kind) const {
  if (start < 0 || facts.sectorsPerCluster <= 0 || start >= deviceSectors_) return nullptr;
  // The boot sector's size stands even when the volume runs past the end of the device: the
  // source was cut short (an image copy that stopped), and what exists of the volume can
  // still be read. Its MFT usually lies in the first part.
  const int64_t size = facts.totalSectors;
  if (size < kMinVolumeSectors) return nullptr;
  auto candidate = std::make_unique<CSearchedNTFSPartitionInfo>();
  candidate->foundStartSector = static_cast<uint64_t>(start);
  candidate->sectorsPerCluster = static_cast<uint8_t>(facts.sectorsPerCluster);
  candidate->serialNumber = facts.serial;
  candidate->flags = kind;
  candidate->clusterCount = static_cast<uint64_t>(size / facts.sectorsPerCluster);
  candidate->sectorCount = candidate->clusterCount * static_cast<uint64_t>(facts.sectorsPerCluster);
  candidate->bootMftCluster = facts.mftCluster;
  candidate->sizeKnown = true;
  return candidate;
}

void NtfsCandidateSet::AddBootSector(ByteSpan boot, int64_t sector) {
  const NtfsBootSector view(boot);
  BootFacts facts;
  facts.totalSectors = static_cast<int64_t>(view.TotalSectors().value_or(0) & 0xFFFFFFFF);
  facts.sectorsPerCluster = view.SectorsPerCluster().value_or(0);
  facts.serial = view.SerialNumber().value_or(0);
  const uint64_t mft = view.MftCluster().value_or(0);
  facts.mftCluster = mft > (uint64_t{1} << 48) ? -1 : static_cast<int64_t>(mft);
  // The backup of a volume already known from its first sector is no volume of its own.
  if (AddBackupReading(facts, sector)) return;
  if (auto primary = MakeBootCandidate(sector, facts, NCF_PRIMARY_BOOT)) {
    const auto start = static_cast<int64_t>(primary->foundStartSector);
    candidates_.emplace(start, std::move(primary));
  }
}

bool NtfsCandidateSet::AddBackupReading(const BootFacts& facts, int64_t sector) {
  auto backup = MakeBootCandidate(sector - facts.totalSectors, facts, NCF_BACKUP_BOOT);
  if (!backup) return false;
  const auto start = static_cast<int64_t>(backup->foundStartSector);
  auto [it, end] = candidates_.equal_range(start);
  bool discard = false;
  for (auto at = it; at != end; ++at) {
    CSearchedNTFSPartitionInfo& known = *at->second;
    known.flags |= NCF_BACKUP_BOOT;
    if ((known.flags & NCF_PRIMARY_BOOT) ||
        (known.sectorCount == backup->sectorCount && known.serialNumber == backup->serialNumber)) {
      discard = true;
    }
  }
  if (discard) {
    ForgetBackupBefore(start, facts.totalSectors);
    return true;
  }
  for (auto at = it; at != end; ++at) {
    CSearchedNTFSPartitionInfo& known = *at->second;
    if (known.sizeKnown) continue;
    known.sectorCount = backup->sectorCount;
    known.clusterCount = backup->clusterCount;
    known.sizeKnown = true;
    if (known.bootMftCluster < 0) known.bootMftCluster = backup->bootMftCluster;
  }
  candidates_.emplace(start, std::move(backup));
  return false;
}

// The primary boot sector at `start` was earlier read as a backup too, making a volume one
// volume length before it; now that `start` is known to be a first sector, that reading goes.
void NtfsCandidateSet::ForgetBackupBefore(int64_t start, int64_t totalSectors) {
  auto [it, end] = candidates_.equal_range(start - totalSectors);
  while (it != end) {
    it->second->flags &= ~static_cast<uint32_t>(NCF_BACKUP_BOOT);
    it = it->second->flags == 0 ? candidates_.erase(it) : std::next(it);
  }
}

bool NtfsCandidateSet::MakeRunCandidate(int64_t evidenceSector, int64_t cluster, int32_t sectorsPerCluster,
                                        uint32_t flag) {
  if (sectorsPerCluster <= 0 || cluster < 0) return false;
  const auto offset = CheckedMul(cluster, int64_t{sectorsPerCluster});
  if (!offset) return false;
  const int64_t start = evidenceSector - *offset;
  if (start < 0 || start > evidenceSector - kMinVolumeSectors || start >= deviceSectors_) return false;
  auto [it, end] = candidates_.equal_range(start);
  if (it != end) {
    for (; it != end; ++it) {
      it->second->flags |= flag;
      if (flag == NCF_FROM_FOLDER_INDEX) ++it->second->recordMatchCount;
    }
    return true;
  }
  auto candidate = std::make_unique<CSearchedNTFSPartitionInfo>();
  candidate->foundStartSector = static_cast<uint64_t>(start);
  candidate->sectorsPerCluster = static_cast<uint8_t>(sectorsPerCluster);
  candidate->flags = flag;
  candidate->clusterCount = static_cast<uint64_t>((deviceSectors_ - start) / sectorsPerCluster);
  candidate->sectorCount = candidate->clusterCount * static_cast<uint64_t>(sectorsPerCluster);
  candidate->recordMatchCount = 0;
  candidates_.emplace(start, std::move(candidate));
  return true;
}

}  // namespace velmora
