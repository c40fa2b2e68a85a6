// The built-in tables that the full scan compares sectors with to recognise the content of a
// volume's $AttrDef (record 4) and $UpCase (record 10), see docs/formats/ntfs.md.
#pragma once

#include <cstdint>
#include <span>

namespace velmora {

// The attribute-definition table that NTFS 3.x volumes are formatted with: 16 entries of
// 160 bytes (UTF-16 name padded to 128 bytes, type, display rule, collation rule, flags,
// minimum and maximum size; the 16th entry all zero), 2560 bytes = five sectors.
inline constexpr size_t NTFS_ATTRDEF_TABLE_SIZE = 2560;
std::span<const uint8_t> NtfsAttrDefTable();

// Whether a 512-byte sector equals one of the five sectors of that table.
bool IsAttrDefSector(std::span<const uint8_t> sector);

// Whether a 512-byte sector equals block b of the uppercase table, where b is the high byte
// of the block's first entry (the byte at offset 1 of the sector).
bool IsUpcaseSector(std::span<const uint8_t> sector);

}  // namespace velmora
