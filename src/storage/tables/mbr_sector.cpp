/*
 * Decodes a boot record's signature and partition entries from a sector view that the caller must
 * keep alive. The reads are bounds-checked, so a short sector yields a negative answer or an empty
 * entry.
 */
#include "storage/tables/mbr_sector.h"

#include <algorithm>

namespace velmora {
namespace {

constexpr size_t kSignatureOffset = 510;
constexpr uint8_t kSignature[2] = {0x55, 0xAA};
constexpr size_t kBootIndicator = 0;
constexpr size_t kTypeByte = 4;
constexpr size_t kStartSector = 8;
constexpr size_t kSectorCount = 12;

}  // namespace

bool MbrSector::HasSignature() const { return BytesEqual(sector_, kSignatureOffset, kSignature); }

bool MbrSector::IsValidTable() const {
  if (!HasSignature()) return false;
  for (int i = 0; i < MBR_ENTRY_COUNT; ++i) {
    // The entries' indicators lie 16 bytes apart: entry 2 has its own at 446 + 2 * 16 = 478.
    const std::optional<uint8_t> boot =
        ReadU8(sector_, MBR_ENTRIES_OFFSET + static_cast<size_t>(i) * MBR_ENTRY_SIZE + kBootIndicator);
    if (!boot || (*boot != 0x00 && *boot != 0x80)) return false;
  }
  return true;
}

bool MbrSector::HasDynamicEntry() const {
  for (int i = 0; i < MBR_ENTRY_COUNT; ++i) {
    // A read past the sector gives an empty optional, which equals no type byte. The signature is
    // not consulted here.
    if (ReadU8(sector_, MBR_ENTRIES_OFFSET + static_cast<size_t>(i) * MBR_ENTRY_SIZE + kTypeByte) ==
        MBR_TYPE_DYNAMIC) {
      return true;
    }
  }
  return false;
}

bool MbrSector::IsProtectiveGpt() const {
  return HasSignature() && ReadU8(sector_, MBR_ENTRIES_OFFSET + kTypeByte) == MBR_TYPE_GPT_PROTECTIVE;
}

MbrEntry MbrSector::Entry(int index) const {
  MbrEntry e;
  if (index < 0 || index >= MBR_ENTRY_COUNT) return e;
  const std::optional<ByteSpan> raw =
      SubSpan(sector_, MBR_ENTRIES_OFFSET + static_cast<size_t>(index) * MBR_ENTRY_SIZE, MBR_ENTRY_SIZE);
  if (!raw) return e;
  // Emptiness looks at all 16 bytes, so an entry with type 0 but a non-zero start is not empty.
  e.allZero = std::all_of(raw->begin(), raw->end(), [](uint8_t b) { return b == 0; });
  const std::span<const uint8_t, MBR_ENTRY_SIZE> fields = raw->first<MBR_ENTRY_SIZE>();
  e.bootIndicator = FieldLE<uint8_t, kBootIndicator>(fields);
  e.typeByte = FieldLE<uint8_t, kTypeByte>(fields);
  // Widening from unsigned keeps large values positive: 0xFFFFFFFF becomes 4294967295, not -1.
  e.startSector = FieldLE<uint32_t, kStartSector>(fields);
  e.sectorCount = FieldLE<uint32_t, kSectorCount>(fields);
  return e;
}

}  // namespace velmora
