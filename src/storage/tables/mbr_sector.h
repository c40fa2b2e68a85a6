// A view of a master or extended boot record: four 16-byte partition entries from offset 446
// and the 0x55 0xAA signature at 510. Entry layout: boot indicator (0), type byte (4), first
// sector (32-bit LE at 8, relative to the table's base), sector count (32-bit LE at 12).
#pragma once

#include <cstdint>

#include "storage/devices/byte_reader.h"

namespace velmora {

inline constexpr int MBR_ENTRY_COUNT = 4;
inline constexpr size_t MBR_ENTRIES_OFFSET = 446;
inline constexpr size_t MBR_ENTRY_SIZE = 16;
inline constexpr uint8_t MBR_TYPE_EXTENDED_CHS = 0x05;
inline constexpr uint8_t MBR_TYPE_EXTENDED_LBA = 0x0F;
inline constexpr uint8_t MBR_TYPE_DYNAMIC = 0x42;
inline constexpr uint8_t MBR_TYPE_GPT_PROTECTIVE = 0xEE;

struct MbrEntry {
  uint8_t bootIndicator = 0;
  uint8_t typeByte = 0;
  int64_t startSector = 0;  // unsigned 32-bit on disk
  int64_t sectorCount = 0;  // unsigned 32-bit on disk
  bool allZero = true;

  bool IsEmpty() const { return allZero; }
  bool IsExtended() const { return typeByte == MBR_TYPE_EXTENDED_CHS || typeByte == MBR_TYPE_EXTENDED_LBA; }
};

class MbrSector {
 public:
  explicit MbrSector(ByteSpan sector) : sector_(sector) {}

  bool HasSignature() const;
  // Signature present and every entry's boot indicator is 0x00 or 0x80. A FAT boot sector at
  // sector 0 of a card fails this unless its bytes at 446, 462, 478 and 494 happen to pass.
  bool IsValidTable() const;
  // Any of the four type bytes is 0x42: the disk belongs to a dynamic-disk group.
  bool HasDynamicEntry() const;
  // Signature present and the first entry's type is 0xEE: the MBR only protects a GPT.
  bool IsProtectiveGpt() const;

  // Entry 0..3; an all-zero entry when `index` is out of range or the sector is short.
  MbrEntry Entry(int index) const;

 private:
  ByteSpan sector_;
};

}  // namespace velmora
