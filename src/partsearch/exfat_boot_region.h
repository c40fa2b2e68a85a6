// The exFAT main (or backup) boot region as the lost-partition search needs it: the boot
// sector's layout fields and the checksum sector that guards the region. The backup region
// is a copy that starts 12 volume sectors after the main one.
//
// Boot sector fields (little-endian offsets):
//   3 "EXFAT   "   11..63 must be zero   72 u64 volume length   80 u32 FAT offset
//   84 u32 FAT length   88 u32 cluster heap offset   92 u32 cluster count
//   96 u32 root directory cluster   100 u32 serial number   106 u16 volume flags
//   108 u8 bytes-per-sector shift (9..12)   109 u8 sectors-per-cluster shift
//   110 u8 number of FATs (1 or 2)   112 u8 percent in use   510 0x55 0xAA
// Sectors 0..10 are the boot sector, extended boot sectors, OEM parameters and a reserved
// sector; sector 11 repeats a 32-bit checksum of sectors 0..10 that skips the volume flags
// and percent-in-use bytes, which change while the volume is mounted.
#pragma once

#include <cstdint>
#include <optional>

#include "storage/byte_reader.h"
#include "storage/storage_dev.h"

namespace velmora {

// A boot region holds 12 sectors of the volume's own size.
inline constexpr int64_t EXFAT_BOOT_REGION_SECTORS = 12;

// The boot sector's layout, with every place and size in 512-byte sectors.
struct ExFATBootFacts {
  int64_t volumeSectors = 0;
  int64_t fatOffset = 0;
  int64_t clusterHeapOffset = 0;
  int64_t sectorsPerCluster = 0;
  uint32_t clusterCount = 0;
  uint32_t rootCluster = 0;
  uint32_t serialNumber = 0;
  uint8_t bytesPerSectorShift = 9;
};

// The quick test of one sector: the file-system name and the bytes-per-sector shift.
// Returns the shift, or nullopt when the sector is no exFAT boot sector.
std::optional<uint8_t> ExFATBootSectorShift(ByteSpan sector);

// The region's checksum over `region` (11 sectors of the volume's sector size).
uint32_t ExFATBootChecksum(ByteSpan region);

// Reads the boot region that starts at `at` on `device` and returns its facts when the boot
// sector's fields are sound and the checksum sector matches; nullopt otherwise.
std::optional<ExFATBootFacts> ReadExFATBootRegion(IStorageDev& device, int64_t at);

}  // namespace velmora
