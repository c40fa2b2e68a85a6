// The exFAT boot region: 12 sectors (boot sector, 8 extended boot sectors, OEM parameters,
// a reserved sector, and the checksum sector), stored twice: the main region at sector 0 of
// the volume and the backup at sector 12. The checksum sector repeats one 32-bit sum over
// sectors 0 to 10 in every one of its words; the sum skips the boot sector's volume flags
// (bytes 106, 107) and percent in use (byte 112), which change while the volume is in use.
#pragma once

#include <cstdint>
#include <optional>

#include "scanners/exfat/exfat_boot_sector.h"
#include "storage/devices/byte_reader.h"
#include "storage/devices/storage_dev.h"

namespace velmora {

// Sectors in one boot region, and the volume sector where the backup region starts.
inline constexpr uint32_t EXFAT_BOOT_REGION_SECTORS = 12;
inline constexpr uint32_t EXFAT_BACKUP_BOOT_REGION = 12;
// The checksum sector is the region's last.
inline constexpr uint32_t EXFAT_CHECKSUM_SECTOR = 11;

// The boot checksum over the first 11 sectors of `region` (each `sectorSize` bytes); nullopt
// when `region` is shorter than that.
std::optional<uint32_t> ExFATBootChecksum(ByteSpan region, uint32_t sectorSize);

// Whether every 32-bit word of the `sectorSize` bytes of `checksumSector` holds `checksum`.
bool ExFATChecksumSectorMatches(ByteSpan checksumSector, uint32_t sectorSize, uint32_t checksum);

// Why a boot region failed, for the log and the tests.
enum class ExFATBootRegionProblem {
  kNone,
  kReadFailed,
  kBootSector,  // the first sector is no exFAT boot sector (ExFATBootProblem says why)
  kChecksumMismatch,
};

struct ExFATBootRegionCheck {
  std::optional<ExFATBootSector> boot;  // set only when the whole region passed
  ExFATBootRegionProblem problem = ExFATBootRegionProblem::kNone;
  ExFATBootProblem bootProblem = ExFATBootProblem::kNone;
};

// Tests a boot region held in memory: its first sector must be an exFAT boot sector and its
// checksum sector must match. `region` holds the region from its first byte; a region shorter
// than 12 sectors of the boot sector's size fails as a failed read.
ExFATBootRegionCheck CheckExFATBootRegion(ByteSpan region);

// Reads the boot region whose first sector is the 512-byte device sector `firstSector` of
// `device` and tests it as above. The region is 12 volume sectors, so 6 KiB on 512-byte
// sectors and up to 48 KiB on 4096-byte ones.
ExFATBootRegionCheck ReadExFATBootRegion(IStorageDev& device, int64_t firstSector);

}  // namespace velmora
