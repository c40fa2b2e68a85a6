#include "scanners/fat/fat_boot_sector.h"

#include <cctype>

namespace velmora {
namespace {

constexpr size_t kSectorsPerCluster = 13;
constexpr size_t kReservedSectors = 14;
constexpr size_t kNumberOfFATs = 16;
constexpr size_t kRootEntries = 17;
constexpr size_t kTotalSectors16 = 19;
constexpr size_t kSectorsPerFAT16 = 22;
constexpr size_t kTotalSectors32 = 32;
constexpr size_t kSectorsPerFAT32 = 36;
constexpr size_t kRootCluster = 44;
constexpr size_t kTypeText16 = 54;
constexpr size_t kTypeText32 = 82;
constexpr size_t kSignatureOffset = 510;
constexpr size_t kBootSectorSize = 512;
constexpr uint8_t kSignature[2] = {0x55, 0xAA};

constexpr uint32_t kDirEntrySize = 32;
constexpr uint32_t kSectorBytes = 512;

// Compares 8 bytes of type text without regard to case.
bool TypeTextIs(ByteSpan sector, size_t offset, const char (&expected)[9]) {
  const std::optional<ByteSpan> text = SubSpan(sector, offset, 8);
  if (!text) return false;
  for (size_t i = 0; i < 8; ++i) {
    if (std::toupper((*text)[i]) != static_cast<unsigned char>(expected[i])) return false;
  }
  return true;
}

bool IsPowerOfTwoUpTo128(uint8_t v) { return v != 0 && v <= 128 && (v & (v - 1)) == 0; }

}  // namespace

// The fields at the sector's start are tested before the signature at its end: the scan asks
// this of every sector, and most fail on the first cache line without touching the last.
bool MayBeFATBootSector(ByteSpan sector) {
  return sector.size() >= kBootSectorSize && sector[kNumberOfFATs] == 2 &&
         IsPowerOfTwoUpTo128(sector[kSectorsPerCluster]) && sector[kSignatureOffset] == kSignature[0] &&
         sector[kSignatureOffset + 1] == kSignature[1];
}

FATBootSector::FATBootSector(ByteSpan sector) {
  if (sector.size() < kBootSectorSize) return;
  const std::span<const uint8_t, kBootSectorSize> fields = sector.first<kBootSectorSize>();
  sectorsPerCluster_ = FieldLE<uint8_t, kSectorsPerCluster>(fields);
  reservedSectors_ = FieldLE<uint16_t, kReservedSectors>(fields);
  numberOfFATs_ = FieldLE<uint8_t, kNumberOfFATs>(fields);
  rootEntries_ = FieldLE<uint16_t, kRootEntries>(fields);
  totalSectors16_ = FieldLE<uint16_t, kTotalSectors16>(fields);
  sectorsPerFAT16_ = FieldLE<uint16_t, kSectorsPerFAT16>(fields);
  totalSectors32_ = FieldLE<uint32_t, kTotalSectors32>(fields);
  sectorsPerFAT32_ = FieldLE<uint32_t, kSectorsPerFAT32>(fields);
  rootCluster_ = FieldLE<uint32_t, kRootCluster>(fields);
  fatType_ = DecideType(sector);
}

// Tried in order FAT12, FAT16, FAT32. FAT12 and FAT16 share their tests except the FAT size:
// a FAT12 FAT of more than 200 sectors would map more clusters than 12 bits can number.
FileSystemType FATBootSector::DecideType(ByteSpan sector) const {
  if (!MayBeFATBootSector(sector)) return FS_UNKNOWN;
  const bool rootOk =
      rootEntries_ >= 224 && rootEntries_ <= 2048 && (rootEntries_ * kDirEntrySize) % kSectorBytes == 0;
  if (TypeTextIs(sector, kTypeText16, "FAT12   ") && rootOk && sectorsPerFAT16_ >= 1 &&
      sectorsPerFAT16_ <= 200) {
    return FS_FAT12;
  }
  if (TypeTextIs(sector, kTypeText16, "FAT16   ") && rootOk && sectorsPerFAT16_ >= 1) return FS_FAT16;
  if (TypeTextIs(sector, kTypeText32, "FAT32   ") && sectorsPerFAT32_ >= 1) return FS_FAT32;
  return FS_UNKNOWN;
}

int64_t FATBootSector::TotalSectors() const {
  switch (fatType_) {
    case FS_FAT12:
    case FS_FAT16:
      // mkfs and cameras put volumes of 65,536 sectors and more, also FAT12 ones, into the
      // 32-bit field and leave the 16-bit one 0.
      return totalSectors16_ != 0 ? totalSectors16_ : totalSectors32_;
    case FS_FAT32:
      return totalSectors32_;
    default:
      return 0;
  }
}

uint32_t FATBootSector::SectorsPerFAT() const {
  return fatType_ == FS_FAT32 ? sectorsPerFAT32_ : sectorsPerFAT16_;
}

uint32_t FATBootSector::RootCluster() const { return fatType_ == FS_FAT32 ? rootCluster_ : 0; }

uint32_t FATBootSector::RootDirSectors() const {
  return fatType_ == FS_FAT32 ? 0 : static_cast<uint32_t>(rootEntries_) * kDirEntrySize / kSectorBytes;
}

int64_t FATBootSector::FirstFATSector(int64_t partitionStart) const {
  return partitionStart + reservedSectors_;
}

int64_t FATBootSector::SecondFATSector(int64_t partitionStart) const {
  return FirstFATSector(partitionStart) + SectorsPerFAT();
}

int64_t FATBootSector::RootDirSector(int64_t partitionStart) const {
  return FirstFATSector(partitionStart) + static_cast<int64_t>(numberOfFATs_) * SectorsPerFAT();
}

int64_t FATBootSector::FirstDataSector(int64_t partitionStart) const {
  return RootDirSector(partitionStart) + RootDirSectors();
}

}  // namespace velmora
