/*
 * Picks, from the candidates a scan found, the old FAT volumes that lie under volumes now listed
 * with another file system. Each listed volume is turned into a sector range, and the best-scoring
 * candidate made from folders whose data starts in that range is taken. The returned pointers are
 * borrowed from `found`, so they last only as long as its entries.
 */
#include "app/reformatted_volumes.h"

#include <algorithm>

#include "scanners/fat/fat_searched_partition_info.h"
#include "storage/tables/file_system_type.h"

namespace velmora {
namespace {

bool IsFat(int32_t fileSystemType) {
  return fileSystemType == FS_FAT12 || fileSystemType == FS_FAT16 || fileSystemType == FS_FAT32;
}

}  // namespace

bool IsFatVolumeFromFoldersAlone(const CSearchedPartitionInfo& candidate) {
  // The kind test must come before the static_cast below, which checks nothing itself.
  if (!IsFat(candidate.fileSystemType) || candidate.GetInfoKind() != PARTITION_INFO_FAT) return false;
  const auto& fat = static_cast<const CFATSearchedPartitionInfo&>(candidate);
  // The first folder makes the candidate, every further one that agrees counts a match.
  return (fat.flags & FCF_ANY_BOOT) == 0 && (fat.flags & FCF_FROM_DIRECTORY) != 0 &&
         fat.recordMatchCount >= 1 && fat.score > 0;
}

std::vector<CSearchedPartitionInfo*> OldFatVolumesInsideListedVolumes(const SearchedPartitionList& found,
                                                                      const std::vector<VolumeEntry>& volumes,
                                                                      bool deviceIsVolume,
                                                                      int64_t deviceSectors) {
  std::vector<CSearchedPartitionInfo*> out;
  for (const VolumeEntry& v : volumes) {
    if (IsFat(v.fileSystemType)) continue;
    // On a volume's own device the candidates count from the volume's first sector.
    const int64_t start = deviceIsVolume ? 0 : v.startSector;
    const int64_t count = deviceIsVolume ? std::max(deviceSectors, v.sectorCount) : v.sectorCount;
    if (start < 0 || count <= 0) continue;
    CSearchedPartitionInfo* best = nullptr;
    for (const auto& p : found) {
      if (!IsFatVolumeFromFoldersAlone(*p)) continue;
      // The range is tested by subtraction, so start plus count is never formed and cannot
      // overflow. With start 2048 and count 1000, sectors 2048 to 3047 pass and 3048 does not.
      const uint64_t data = p->foundStartSector;
      if (data < static_cast<uint64_t>(start) ||
          data - static_cast<uint64_t>(start) >= static_cast<uint64_t>(count))
        continue;
      // On equal scores the earlier candidate in `found` stays.
      if (best == nullptr || p->score > best->score) best = p.get();
    }
    // Listed volumes may overlap and choose the same candidate; it is returned once.
    if (best != nullptr && std::find(out.begin(), out.end(), best) == out.end()) out.push_back(best);
    if (deviceIsVolume) break;
  }
  return out;
}

}  // namespace velmora
