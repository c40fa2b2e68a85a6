/*
 * Builds two reference tables in memory from compact descriptions and tests whether a sector
 * equals one of their 512-byte blocks. Each table is made on first use and kept for the life of
 * the program, so the returned spans stay valid. The small attribute-definition table is tried
 * block by block, while the uppercase table goes through an index on one byte of the sector. Both
 * tests end in HoldsBlock, which relies on its callers to reject sectors shorter than 512 bytes.
 */
#include "scanners/ntfs/ntfs_attrdef_table.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <vector>

#include "scanners/ntfs/ntfs_upcase_table.h"

namespace velmora {
namespace {

struct AttrDefEntry {
  std::u16string_view name;
  uint32_t type;
  uint32_t flags;
  int64_t minimum;
  int64_t maximum;  // -1: no limit
};

constexpr AttrDefEntry kAttrDefs[] = {
    {u"$STANDARD_INFORMATION", 0x10, 0x40, 48, 72},
    {u"$ATTRIBUTE_LIST", 0x20, 0x80, 0, -1},
    {u"$FILE_NAME", 0x30, 0x42, 68, 578},
    {u"$OBJECT_ID", 0x40, 0x40, 0, 256},
    {u"$SECURITY_DESCRIPTOR", 0x50, 0x80, 0, -1},
    {u"$VOLUME_NAME", 0x60, 0x40, 2, 256},
    {u"$VOLUME_INFORMATION", 0x70, 0x40, 12, 12},
    {u"$DATA", 0x80, 0x00, 0, -1},
    {u"$INDEX_ROOT", 0x90, 0x40, 0, -1},
    {u"$INDEX_ALLOCATION", 0xA0, 0x80, 0, -1},
    {u"$BITMAP", 0xB0, 0x80, 0, -1},
    {u"$REPARSE_POINT", 0xC0, 0x80, 0, 16384},
    {u"$EA_INFORMATION", 0xD0, 0x40, 8, 8},
    {u"$EA", 0xE0, 0x00, 0, 65536},
    {u"$LOGGED_UTILITY_STREAM", 0x100, 0x80, 0, 65536},
};
constexpr size_t kEntrySize = 160;

// Writes the low `bytes` bytes, lowest first, whatever the host's byte order: 0x100 in 4 bytes
// becomes 00 01 00 00.
void PutLE(uint8_t* at, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

std::array<uint8_t, NTFS_ATTRDEF_TABLE_SIZE> MakeAttrDefTable() {
  // Zero-filled at the start, which supplies the name padding, the two rule fields and the whole
  // 16th entry.
  std::array<uint8_t, NTFS_ATTRDEF_TABLE_SIZE> table{};
  for (size_t e = 0; e < std::size(kAttrDefs); ++e) {
    uint8_t* entry = table.data() + e * kEntrySize;
    const AttrDefEntry& def = kAttrDefs[e];
    // A name may have at most 64 UTF-16 units; a longer one would run into the type at offset 128.
    for (size_t c = 0; c < def.name.size(); ++c) PutLE(entry + 2 * c, def.name[c], 2);
    PutLE(entry + 128, def.type, 4);
    PutLE(entry + 140, def.flags, 4);  // display rule (132) and collation rule (136) stay 0
    PutLE(entry + 144, static_cast<uint64_t>(def.minimum), 8);
    // The "no limit" value -1 becomes eight 0xFF bytes through the unsigned conversion.
    PutLE(entry + 152, static_cast<uint64_t>(def.maximum), 8);
  }
  return table;
}

std::array<uint8_t, 131072> MakeUpcaseTable() {
  std::array<uint8_t, 131072> table{};
  // Each character first maps to itself; the runs then overwrite those that change case.
  for (uint32_t i = 0; i < 65536; ++i) PutLE(table.data() + 2 * i, i, 2);
  for (const UpcaseRun& run : NtfsUpcaseRuns()) {
    for (uint32_t n = 0; n < run.count; ++n) {
      // A run touches every step-th code: first 0x101, step 2 and count 3 cover 0x101, 0x103 and
      // 0x105.
      const uint32_t index = run.first + n * run.step;
      // The mask keeps the sum in 16 bits, so a delta that lowers the code works too: 0x61 with
      // -32 is stored as 0x41.
      if (index < 65536) PutLE(table.data() + 2 * index, (index + run.delta) & 0xFFFF, 2);
    }
  }
  return table;
}

}  // namespace

std::span<const uint8_t> NtfsAttrDefTable() {
  static const auto table = MakeAttrDefTable();
  return table;
}

std::span<const uint8_t> NtfsUpcaseTable() {
  static const auto table = MakeUpcaseTable();
  return table;
}

namespace {

uint64_t Head(const uint8_t* bytes) {
  uint64_t head = 0;
  // The copy avoids an unaligned 8-byte read. Host byte order doesn't matter, as both sides are
  // loaded the same way and only compared for equality.
  std::memcpy(&head, bytes, sizeof head);
  return head;
}

// Whether `sector` holds the 512 bytes at `block` of `table`. Every sector of the device is
// asked, and nearly all differ in their first 8 bytes, so those are compared first.
bool HoldsBlock(std::span<const uint8_t> sector, std::span<const uint8_t> table, size_t block) {
  const uint8_t* wanted = table.data() + block * 512;
  return Head(sector.data()) == Head(wanted) && std::equal(sector.begin(), sector.begin() + 512, wanted);
}

}  // namespace

bool IsAttrDefSector(std::span<const uint8_t> sector) {
  if (sector.size() < 512) return false;
  const auto table = NtfsAttrDefTable();
  // Entries of 160 bytes don't line up with sectors, so the table is cut by position. Each of the
  // five blocks contains part of a filled entry, so an all-zero sector doesn't match.
  for (size_t block = 0; block < NTFS_ATTRDEF_TABLE_SIZE / 512; ++block) {
    if (HoldsBlock(sector, table, block)) return true;
  }
  return false;
}

bool IsUpcaseSector(std::span<const uint8_t> sector) {
  if (sector.size() < 512) return false;
  // 256 entries per block: the first entry's high byte is the block's number, except where
  // that character changes case (0x2D00 becomes 0x10A0), so the blocks are listed by that
  // byte, most of them alone.
  static const auto blocksByHighByte = [] {
    const auto table = NtfsUpcaseTable();
    std::array<std::vector<uint8_t>, 256> blocks;
    for (size_t block = 0; block < table.size() / 512; ++block) {
      // The table has 131072 / 512 = 256 blocks, so a block number fits in a byte. Byte 1 of a
      // block is the high byte of its little-endian first entry, which lists block 0x2D under
      // 0x10.
      blocks[table[block * 512 + 1]].push_back(static_cast<uint8_t>(block));
    }
    return blocks;
  }();
  // The index only narrows the candidates; a match still needs all 512 bytes. A byte value under
  // which no block is listed ends the search at once.
  for (const uint8_t block : blocksByHighByte[sector[1]]) {
    if (HoldsBlock(sector, NtfsUpcaseTable(), block)) return true;
  }
  return false;
}

}  // namespace velmora
