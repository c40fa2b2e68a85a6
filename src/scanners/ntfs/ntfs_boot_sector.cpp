#include "scanners/ntfs/ntfs_boot_sector.h"

#include <array>
#include <cctype>
#include <limits>

namespace velmora {
namespace {

constexpr size_t kOemNameOffset = 3;
constexpr char kOemName[] = "NTFS    ";
constexpr size_t kOemNameLength = 8;
constexpr size_t kClustersPerRecordOffset = 64;
constexpr int32_t kDefaultRecordSize = 1024;
constexpr int32_t kMaxRecordSize = 65536;

bool IsPowerOfTwoUpTo128(uint8_t value) { return value != 0 && value <= 128 && (value & (value - 1)) == 0; }

// Bytes 16..20 (FAT count, root entries, small sector count), 22..23 (sectors per FAT)
// and the 32-bit sector count at 32 are FAT fields that NTFS keeps zero.
bool FatOnlyFieldsAreZero(ByteSpan sector) {
  for (size_t offset : {16, 17, 18, 19, 20, 22, 23}) {
    if (sector[offset] != 0) return false;
  }
  return ReadLE32(sector, 32) == 0u;
}

}  // namespace

bool HasNtfsOemName(ByteSpan sector) {
  if (!InBounds(sector.size(), kOemNameOffset, kOemNameLength)) return false;
  for (size_t i = 0; i < kOemNameLength; ++i) {
    const int c = std::toupper(sector[kOemNameOffset + i]);
    if (c != kOemName[i]) return false;
  }
  return true;
}

// The OEM name at the sector's start is tested before the signature at its end: the scan asks
// this of every sector, and most fail on the first cache line without touching the last.
bool MayBeNtfsBootSector(ByteSpan sector) {
  return sector.size() >= 512 && (sector[kOemNameOffset] | 0x20) == 'n' && sector[510] == 0x55 &&
         sector[511] == 0xAA;
}

bool IsNtfsBootSector(ByteSpan sector) {
  if (!MayBeNtfsBootSector(sector) || !HasNtfsOemName(sector)) return false;
  const NtfsBootSector boot(sector);
  if (boot.BytesPerSector() != 512u) return false;
  if (!IsPowerOfTwoUpTo128(*boot.SectorsPerCluster())) return false;
  if (ReadLE16(sector, 14) != 0u) return false;
  return FatOnlyFieldsAreZero(sector);
}

int32_t FileRecordSize(ByteSpan sector) {
  const auto raw = ReadU8(sector, kClustersPerRecordOffset);
  const auto bytesPerSector = ReadLE16(sector, 11);
  const auto sectorsPerCluster = ReadU8(sector, 13);
  if (!raw || !bytesPerSector || !sectorsPerCluster) return 0;
  const auto v = static_cast<int8_t>(*raw);
  int64_t size = 0;
  if (v < 0) {
    if (v < -16) return 0;
    size = int64_t{1} << (-v);
  } else if (v == 0) {
    size = kDefaultRecordSize;
  } else {
    size = int64_t{v} * *bytesPerSector * *sectorsPerCluster;
  }
  if (size < 512 || size > kMaxRecordSize || size % 512 != 0) return 0;
  return static_cast<int32_t>(size);
}

std::optional<int64_t> NtfsBootSector::ClusterToSector(uint64_t cluster) const {
  const auto spc = SectorsPerCluster();
  if (!spc || *spc == 0) return std::nullopt;
  if (cluster > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) / *spc) return std::nullopt;
  return static_cast<int64_t>(cluster * *spc);
}

}  // namespace velmora
