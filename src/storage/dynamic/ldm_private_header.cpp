/*
 * Finds and decodes a disk's PRIVHEAD sector, which says where the LDM database starts and which
 * id the disk has. FindLdmPrivateHeader tries a few sectors, and ParseLdmPrivateHeader accepts one
 * by its magic before it reads the fields.
 */
#include "storage/dynamic/ldm_private_header.h"

#include <array>
#include <cstring>
#include <limits>

namespace velmora {
namespace {

constexpr size_t kDiskIdAt = 0x30;
constexpr size_t kDiskIdSize = 64;
constexpr size_t kGroupNameAt = 0xF0;
constexpr size_t kGroupNameSize = 31;
// The four sector numbers are 8 bytes each and follow one another from an odd offset, so they are
// read bytewise as big-endian values.
constexpr size_t kLogicalDiskStartAt = 0x11B;
constexpr size_t kLogicalDiskSizeAt = 0x123;
constexpr size_t kConfigStartAt = 0x12B;
constexpr size_t kConfigSizeAt = 0x133;

std::string FixedText(ByteSpan sector, size_t at, size_t size) {
  const auto field = SubSpan(sector, at, size);
  if (!field) return {};
  const char* text = reinterpret_cast<const char*>(field->data());
  // Text that fills its field has no NUL, so the length is bounded by the field.
  return std::string(text, strnlen(text, size));
}

// A value too large for int64_t becomes 0. ReadLdmDatabase refuses a configuration start of 0, so
// such a header yields no database.
int64_t SignedSectors(ByteSpan sector, size_t at) {
  const uint64_t value = ReadBE64(sector, at).value_or(0);
  return value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? 0 : static_cast<int64_t>(value);
}

}  // namespace

std::optional<LdmPrivateHeader> ParseLdmPrivateHeader(ByteSpan sector) {
  static constexpr std::array<uint8_t, 8> kMagic = {'P', 'R', 'I', 'V', 'H', 'E', 'A', 'D'};
  if (sector.size() < static_cast<size_t>(SECTOR_SIZE) || !BytesEqual(sector, 0, kMagic)) return std::nullopt;
  LdmPrivateHeader header;
  header.diskId = FixedText(sector, kDiskIdAt, kDiskIdSize);
  header.groupName = FixedText(sector, kGroupNameAt, kGroupNameSize);
  header.logicalDiskStart = SignedSectors(sector, kLogicalDiskStartAt);
  header.logicalDiskSize = SignedSectors(sector, kLogicalDiskSizeAt);
  header.configStart = SignedSectors(sector, kConfigStartAt);
  header.configSize = SignedSectors(sector, kConfigSizeAt);
  return header;
}

std::optional<LdmPrivateHeader> FindLdmPrivateHeader(IStorageDev& disk) {
  const int64_t sectors = disk.GetSectorCount();
  if (sectors <= 0) return std::nullopt;
  std::array<uint8_t, SECTOR_SIZE> buffer{};
  // The first sector with a valid header wins. Places beyond a small disk's end and sectors that
  // cannot be read are skipped, not treated as failure: a 2000-sector disk is tried at 1999 and 6
  // only.
  for (const int64_t at : {sectors - 1, int64_t{6}, int64_t{2081}}) {
    if (at < 0 || at >= sectors || !disk.ReadSectors(buffer.data(), at, 1)) continue;
    if (auto header = ParseLdmPrivateHeader(buffer)) {
      header->sector = at;
      return header;
    }
  }
  return std::nullopt;
}

}  // namespace velmora
