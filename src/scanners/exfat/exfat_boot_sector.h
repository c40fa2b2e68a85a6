// A view of an exFAT main (or backup) boot sector: its fields read once, and the tests that
// make it an exFAT boot sector this reader can follow.
//
// Fields (little-endian offsets into the sector; docs/formats/exfat.md has the whole layout):
//   3   8 bytes "EXFAT   "          72  u64 volume length (sectors)  80  u32 FAT offset (sectors)
//   84  u32 FAT length (sectors)     88  u32 cluster heap offset      92  u32 cluster count
//   96  u32 root directory cluster   100 u32 volume serial number     104 u8 revision minor
//   105 u8  revision major           106 u16 volume flags             108 u8 bytes-per-sector shift
//   109 u8  sectors-per-cluster shift 110 u8 number of FATs           112 u8 percent in use
#pragma once

#include <cstdint>
#include <optional>

#include "storage/devices/byte_reader.h"

namespace velmora {

// FAT values that end every chain walk: the end-of-chain mark and the bad-cluster mark.
inline constexpr uint32_t EXFAT_END_OF_CHAIN = 0xFFFFFFFF;
inline constexpr uint32_t EXFAT_BAD_CLUSTER = 0xFFFFFFF7;
// The first cluster of the cluster heap is numbered 2.
inline constexpr uint32_t EXFAT_FIRST_CLUSTER = 2;

struct ExFATBootSector {
  uint64_t volumeLength = 0;  // in the volume's own sectors
  uint32_t fatOffset = 0;
  uint32_t fatLength = 0;
  uint32_t clusterHeapOffset = 0;
  uint32_t clusterCount = 0;
  uint32_t rootCluster = 0;
  uint32_t serialNumber = 0;
  uint8_t revisionMinor = 0;
  uint8_t revisionMajor = 0;
  uint16_t volumeFlags = 0;
  uint8_t bytesPerSectorShift = 0;
  uint8_t sectorsPerClusterShift = 0;
  uint8_t numberOfFats = 0;
  uint8_t percentInUse = 0;

  uint32_t SectorSize() const { return uint32_t{1} << bytesPerSectorShift; }
  uint32_t ClusterSize() const { return uint32_t{1} << (bytesPerSectorShift + sectorsPerClusterShift); }
  // 512-byte device sectors per volume sector (1 to 8).
  uint32_t DeviceSectorsPerSector() const { return SectorSize() / 512; }
  // The volume's length in 512-byte device sectors; 0 when it does not fit a signed count.
  int64_t VolumeDeviceSectors() const;
  // Byte offset of cluster `cluster` from the volume's start; nullopt below cluster 2.
  std::optional<uint64_t> ClusterByteOffset(uint32_t cluster) const;
  // Byte offset of the FAT entry of `cluster` from the volume's start.
  uint64_t FatEntryByteOffset(uint32_t cluster) const;
  // Whether `cluster` numbers a cluster of the heap (2 to cluster count + 1).
  bool IsHeapCluster(uint32_t cluster) const;
};

// Why a sector is not an exFAT boot sector this reader follows.
enum class ExFATBootProblem {
  kNone,
  kShortSector,      // fewer than 512 bytes
  kNoExFATText,      // offset 3 does not hold "EXFAT   "
  kRevision,         // not revision 1.0
  kSectorShift,      // bytes per sector outside 512 to 4096
  kClusterTooLarge,  // clusters above 32 MiB
  kFatCount,         // not exactly one FAT
};

const char* DescribeExFATBootProblem(ExFATBootProblem problem);

struct ExFATBootParse {
  std::optional<ExFATBootSector> boot;
  ExFATBootProblem problem = ExFATBootProblem::kNone;
};

// Reads and tests the boot sector at the start of `sector`.
ExFATBootParse ParseExFATBootSector(ByteSpan sector);

// The cheap first test: "EXFAT   " at offset 3.
bool HasExFATSignatureText(ByteSpan sector);

}  // namespace velmora
