// The geometry checks and constructors of the whole-device search's FAT candidates: from a
// boot sector (primary or FAT32 backup reading) and from a subdirectory's first sector alone
// (the boot sector is gone; the FAT layout is made up to fit the data area). See
// docs/formats/fat.md.
#pragma once

#include <cstdint>
#include <memory>

#include "scanners/fat/fat_boot_sector.h"
#include "scanners/fat/fat_searched_partition_info.h"
#include "storage/tables/file_system_type.h"

namespace velmora {

// Whether `clusters` lies in the cluster range of `type`: [1, 4085) FAT12, [4085, 65524)
// FAT16, [65524, 0x0FFFFFF4) FAT32.
bool ClusterCountFits(FileSystemType type, int64_t clusters);

// Sectors a FAT of `clusters` entries needs: 1.5, 2 or 4 bytes an entry, rounded up.
int64_t FATSectorsNeeded(FileSystemType type, int64_t clusters);

// A candidate from the boot sector `boot` of a volume starting at `partitionStart` on a device
// of `deviceSectors` sectors. The total is cut at the device's end; null when the data area
// does not start inside it, the cluster count is outside the type's range, the boot sector's
// FAT is too small for its clusters, or (FAT32) the root cluster lies past the clusters.
// `flags` are the candidate's boot flags.
std::unique_ptr<CFATSearchedPartitionInfo> MakeBootCandidate(const FATBootSector& boot,
                                                             int64_t partitionStart, int64_t deviceSectors,
                                                             uint32_t flags);

// A candidate whose data area starts at `firstDataSector` with `sectorsPerCluster`, laid out
// as one reserved sector, two FATs and (FAT12/16) up to 32 root sectors in front of it. The
// type is the first of FAT32, FAT16, FAT12 whose range holds the clusters up to the
// device's end (or, when those would not leave room for the FATs, up to what half the
// sectors before the data area can map). Null when no type fits or there is no room.
std::unique_ptr<CFATSearchedPartitionInfo> MakeReconstructedCandidate(int64_t firstDataSector,
                                                                      uint8_t sectorsPerCluster,
                                                                      int64_t deviceSectors);

// The evidence points of a candidate (30 to 100): FAT signatures seen, plus how its boot
// sector was met.
uint64_t FATCandidateBonusPoints(const CFATSearchedPartitionInfo& candidate);

}  // namespace velmora
