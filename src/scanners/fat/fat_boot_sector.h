// A view of a FAT12/16/32 boot sector with its FAT type decided once, when the view is made.
// The type comes from the file-system type text and a few sanity tests, not from the cluster
// count: cards formatted by cameras and phones label their FAT faithfully, while the cluster
// count of a damaged boot sector cannot be trusted.
//
// Fields (little-endian offsets into the sector):
//   13 u8  sectors per cluster       14 u16 reserved sectors     16 u8  number of FATs
//   17 u16 root entries (FAT12/16)   19 u16 total sectors small  22 u16 sectors per FAT (12/16)
//   32 u32 total sectors large       36 u32 sectors per FAT (32) 44 u32 root cluster (32)
//   54 8 bytes type text (12/16)     82 8 bytes type text (32)   510 0x55 0xAA
#pragma once

#include <cstdint>

#include "storage/devices/byte_reader.h"
#include "storage/tables/file_system_type.h"

namespace velmora {

// The fixed bytes that every FAT boot sector carries, read straight from the sector: at least
// 512 bytes, the 0x55 0xAA signature at 510, two FATs (16) and a power-of-two cluster of at
// most 128 sectors (13). FATBootSector(sector).IsFAT() is never true where this is false, so
// a scan that looks at every sector builds the view only for the few that pass.
bool MayBeFATBootSector(ByteSpan sector);

class FATBootSector {
 public:
  // `sector` should hold at least 512 bytes; a shorter buffer is no FAT boot sector.
  explicit FATBootSector(ByteSpan sector);

  // FS_FAT12, FS_FAT16, FS_FAT32, or FS_UNKNOWN when the sector is no FAT boot sector.
  FileSystemType GetFATType() const { return fatType_; }
  bool IsFAT() const { return fatType_ != FS_UNKNOWN; }

  uint8_t SectorsPerCluster() const { return sectorsPerCluster_; }
  uint16_t ReservedSectors() const { return reservedSectors_; }
  uint8_t NumberOfFATs() const { return numberOfFATs_; }
  uint16_t RootEntries() const { return rootEntries_; }

  // FAT12/16: the 16-bit field, or the 32-bit one when the 16-bit field is 0; FAT32: the
  // 32-bit field; 0 for a sector that is no FAT boot sector.
  int64_t TotalSectors() const;
  // The 16-bit field for FAT12/16, the 32-bit field for FAT32.
  uint32_t SectorsPerFAT() const;
  // FAT32 only; 0 otherwise.
  uint32_t RootCluster() const;
  // Sectors of the fixed root directory of FAT12/16 (root entries x 32 / 512); 0 on FAT32.
  uint32_t RootDirSectors() const;

  // Sector numbers on the device, for a volume whose boot sector is at `partitionStart`.
  int64_t FirstFATSector(int64_t partitionStart) const;
  int64_t SecondFATSector(int64_t partitionStart) const;
  // FAT12/16: the fixed root region; FAT32: where the data area starts (the root directory is
  // then the chain from RootCluster()).
  int64_t RootDirSector(int64_t partitionStart) const;
  int64_t FirstDataSector(int64_t partitionStart) const;

 private:
  FileSystemType DecideType(ByteSpan sector) const;

  FileSystemType fatType_ = FS_UNKNOWN;
  uint8_t sectorsPerCluster_ = 0;
  uint16_t reservedSectors_ = 0;
  uint8_t numberOfFATs_ = 0;
  uint16_t rootEntries_ = 0;
  uint16_t totalSectors16_ = 0;
  uint16_t sectorsPerFAT16_ = 0;
  uint32_t totalSectors32_ = 0;
  uint32_t sectorsPerFAT32_ = 0;
  uint32_t rootCluster_ = 0;
};

}  // namespace velmora
