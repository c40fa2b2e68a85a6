/*
 * Works out the layout of a possible FAT volume, either from a parsed boot sector or, without one,
 * from where its data area starts, and scores the evidence gathered for it. Both makers settle the
 * cluster count first, then test it against the range of the FAT type and against the FAT size it
 * needs; a layout that contradicts itself yields null. The scoring reads only the type and the
 * flags, so flags have to be set on a candidate before its points are asked for.
 */
#include "scanners/fat/fat_candidate_geometry.h"

#include <algorithm>

#include "storage/devices/storage_dev.h"

namespace velmora {
namespace {

// Each limit is the first count of the next range, so the ranges meet without overlapping: 4084
// clusters fit FAT12, 4085 fit FAT16. The FAT32 end is exclusive too, which keeps an accepted
// count within 32 bits.
constexpr int64_t kFAT16MinClusters = 4085;
constexpr int64_t kFAT32MinClusters = 65524;
constexpr int64_t kFAT32EndClusters = 0x0FFFFFF4;
// 32 sectors hold 512 directory entries of 32 bytes.
constexpr int64_t kMaxReconstructedRootSectors = 32;
constexpr uint64_t kStrongEvidence = 50;
constexpr uint64_t kSomeEvidence = 46;
constexpr uint64_t kNoEvidence = 15;

// Entry size in half bytes, so that FAT12's 1.5 bytes stays an integer.
int64_t EntryHalfBytes(FileSystemType type) {
  switch (type) {
    case FS_FAT12:
      return 3;
    case FS_FAT16:
      return 4;
    default:
      return 8;
  }
}

uint32_t PrimaryBootFlag(FileSystemType type) {
  switch (type) {
    case FS_FAT12:
      return FCF_BOOT12;
    case FS_FAT16:
      return FCF_BOOT16;
    default:
      return FCF_BOOT32;
  }
}

}  // namespace

bool ClusterCountFits(FileSystemType type, int64_t clusters) {
  switch (type) {
    case FS_FAT12:
      return clusters >= 1 && clusters < kFAT16MinClusters;
    case FS_FAT16:
      return clusters >= kFAT16MinClusters && clusters < kFAT32MinClusters;
    case FS_FAT32:
      return clusters >= kFAT32MinClusters && clusters < kFAT32EndClusters;
    default:
      return false;
  }
}

// Rounds up twice, first to whole bytes and then to whole sectors. For FAT12, 4084 clusters make
// 12252 half bytes, 6126 bytes, hence 12 sectors.
int64_t FATSectorsNeeded(FileSystemType type, int64_t clusters) {
  const int64_t halfBytes = clusters * EntryHalfBytes(type);
  const int64_t bytes = (halfBytes + 1) / 2;
  return (bytes + SECTOR_SIZE - 1) / SECTOR_SIZE;
}

std::unique_ptr<CFATSearchedPartitionInfo> MakeBootCandidate(const FATBootSector& boot,
                                                             int64_t partitionStart, int64_t deviceSectors,
                                                             uint32_t flags) {
  const FileSystemType type = boot.GetFATType();
  if (!boot.IsFAT() || boot.SectorsPerCluster() == 0 || partitionStart < 0 ||
      partitionStart >= deviceSectors) {
    return nullptr;
  }
  // The boot sector's size stands even when the volume runs past the end of the device:
  // the source was cut short (an image copy that stopped), its geometry is still the
  // volume's, and what exists of it can be read. Cut to the device, a FAT32 volume would
  // count too few clusters for FAT32 and be lost altogether.
  const int64_t total = boot.TotalSectors();
  const int64_t end = partitionStart + total;
  const int64_t firstData = boot.FirstDataSector(partitionStart);
  // Past this test the data area has at least one sector, so the division below works on a
  // positive number.
  if (total <= 0 || firstData >= end) return nullptr;
  const int64_t clusters = (end - firstData) / boot.SectorsPerCluster();
  if (!ClusterCountFits(type, clusters)) return nullptr;
  // A FAT longer than needed is accepted; only one too short to map the clusters rules the boot
  // sector out.
  if (boot.SectorsPerFAT() < FATSectorsNeeded(type, clusters)) return nullptr;
  if (type == FS_FAT32 && clusters < boot.RootCluster()) return nullptr;

  auto c = std::make_unique<CFATSearchedPartitionInfo>();
  c->fileSystemType = type;
  c->sectorsPerCluster = boot.SectorsPerCluster();
  // The start of the data area, not of the volume: cluster 2 lies here, and cluster positions are
  // counted from it.
  c->foundStartSector = static_cast<uint64_t>(firstData);
  c->startSector = static_cast<uint64_t>(partitionStart);
  c->sectorCount = static_cast<uint64_t>(total);
  c->fatLength = boot.SectorsPerFAT();
  c->clusterCount = static_cast<uint32_t>(clusters);
  c->reservedSectors = boot.ReservedSectors();
  // The field has two meanings: the root's first cluster on FAT32, the length of the fixed root
  // region in sectors on FAT12/16.
  c->rootDirectory = type == FS_FAT32 ? boot.RootCluster() : boot.RootDirSectors();
  // Just one boot flag is set. The backup flag replaces the primary one, so a FAT32 candidate
  // fresh from here never counts as having both copies.
  c->flags = (flags & FCF_BOOT32_BACKUP) != 0 ? FCF_BOOT32_BACKUP : PrimaryBootFlag(type);
  return c;
}

std::unique_ptr<CFATSearchedPartitionInfo> MakeReconstructedCandidate(int64_t firstDataSector,
                                                                      uint8_t sectorsPerCluster,
                                                                      int64_t deviceSectors) {
  if (sectorsPerCluster == 0 || firstDataSector < 0 || firstDataSector >= deviceSectors) return nullptr;
  for (FileSystemType type : {FS_FAT32, FS_FAT16, FS_FAT12}) {
    int64_t clusters = (deviceSectors - firstDataSector) / sectorsPerCluster;
    // The ranges do not overlap, so at most one type passes this test for a given count.
    if (!ClusterCountFits(type, clusters)) continue;
    const int64_t fatLength = FATSectorsNeeded(type, clusters);
    // Two FATs of that length do not fit before the data: map only what half the sectors
    // in front of it can hold.
    if (firstDataSector / 2 < fatLength) {
      clusters = (firstDataSector / 2) * SECTOR_SIZE * 2 / EntryHalfBytes(type);
      if (!ClusterCountFits(type, clusters)) continue;
    }
    // Counts back from the data area over two FATs and one reserved sector; what is left is shared
    // by the root region and the sectors before the volume. With data at sector 545 and FAT16
    // tables of 256 sectors, 32 remain, the root takes them all and the volume starts at sector 0.
    int64_t room = firstDataSector - 2 * fatLength - 1;
    if (room < 0) continue;
    int64_t rootSectors = 0;
    if (type != FS_FAT32) {
      rootSectors = std::min(room, kMaxReconstructedRootSectors);
      room -= rootSectors;
    }
    auto c = std::make_unique<CFATSearchedPartitionInfo>();
    c->fileSystemType = type;
    c->sectorsPerCluster = sectorsPerCluster;
    c->foundStartSector = static_cast<uint64_t>(firstDataSector);
    c->startSector = static_cast<uint64_t>(room);
    c->reservedSectors = 1;
    c->fatLength = static_cast<uint32_t>(fatLength);
    c->clusterCount = static_cast<uint32_t>(clusters);
    c->rootDirectory = type == FS_FAT32 ? 2 : static_cast<uint32_t>(rootSectors);
    c->sectorCount = static_cast<uint64_t>(sectorsPerCluster * clusters + rootSectors + 1 + 2 * fatLength);
    c->flags = FCF_FROM_DIRECTORY;
    return c;
  }
  return nullptr;
}

uint64_t FATCandidateBonusPoints(const CFATSearchedPartitionInfo& c) {
  const bool fat1 = (c.flags & FCF_FAT1_SEEN) != 0;
  const bool fat2 = (c.flags & FCF_FAT2_SEEN) != 0;
  const uint64_t fatPoints = fat1 && fat2 ? kStrongEvidence : (fat1 || fat2 ? kSomeEvidence : kNoEvidence);
  uint64_t bootPoints = kNoEvidence;
  if (c.fileSystemType == FS_FAT32) {
    const bool primary = (c.flags & FCF_BOOT32) != 0;
    const bool backup = (c.flags & FCF_BOOT32_BACKUP) != 0;
    // FAT32 alone can have a backup boot sector, so one copy earns 46 and both earn 50. With both
    // FATs seen and one boot copy, the total is 96.
    bootPoints = primary && backup ? kStrongEvidence : (primary || backup ? kSomeEvidence : kNoEvidence);
  } else if ((c.flags & (FCF_BOOT12 | FCF_BOOT16)) != 0) {
    bootPoints = kStrongEvidence;
  }
  return fatPoints + bootPoints;
}

}  // namespace velmora
