// Directory entries built byte by byte from the published FAT layout, for parser tests.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "scanners/fat/fat_directory_entry.h"

namespace velmora::test {

using EntryBytes = std::array<uint8_t, 32>;

inline void PutLE16(EntryBytes& e, size_t at, uint16_t v) {
  e[at] = static_cast<uint8_t>(v);
  e[at + 1] = static_cast<uint8_t>(v >> 8);
}

inline void PutLE32(EntryBytes& e, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) e[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

inline uint16_t DosDate(int y, int m, int d) { return static_cast<uint16_t>((y - 1980) << 9 | m << 5 | d); }
inline uint16_t DosTime(int h, int m, int s) { return static_cast<uint16_t>(h << 11 | m << 5 | s / 2); }

// `name11` is the 11 raw name bytes ("README  TXT").
inline EntryBytes ShortEntry(const char* name11, uint8_t attr, uint32_t cluster, uint32_t size) {
  EntryBytes e{};
  std::memcpy(e.data(), name11, 11);
  e[11] = attr;
  PutLE16(e, 14, DosTime(10, 20, 30));
  PutLE16(e, 16, DosDate(2020, 5, 6));
  PutLE16(e, 18, DosDate(2020, 5, 7));
  PutLE16(e, 20, static_cast<uint16_t>(cluster >> 16));
  PutLE16(e, 22, DosTime(11, 22, 34));
  PutLE16(e, 24, DosDate(2020, 5, 8));
  PutLE16(e, 26, static_cast<uint16_t>(cluster));
  PutLE32(e, 28, size);
  return e;
}

// The long-name entry with sequence number `order` holding `piece` (up to 13 characters,
// NUL-terminated and 0xFFFF-padded when shorter).
inline EntryBytes LongEntry(uint8_t order, const std::u16string& piece, uint8_t checksum) {
  static constexpr size_t kOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  EntryBytes e{};
  e[0] = order;
  e[11] = FAT_ATTR_LONG_NAME;
  e[13] = checksum;
  for (size_t i = 0; i < 13; ++i) {
    const uint16_t c = i < piece.size() ? piece[i] : (i == piece.size() ? 0 : 0xFFFF);
    PutLE16(e, kOffsets[i], c);
  }
  return e;
}

inline std::vector<uint8_t> Join(const std::vector<EntryBytes>& entries) {
  std::vector<uint8_t> out;
  for (const EntryBytes& e : entries) out.insert(out.end(), e.begin(), e.end());
  return out;
}

// The long-name entries for `name`, in the order they stand before the short entry.
inline std::vector<EntryBytes> LongEntriesFor(const std::u16string& name, uint8_t checksum) {
  std::vector<EntryBytes> pieces;
  const size_t count = (name.size() + 12) / 13;
  for (size_t i = count; i-- > 0;) {
    const uint8_t order = static_cast<uint8_t>(i + 1) | (i + 1 == count ? 0x40 : 0);
    pieces.push_back(LongEntry(order, name.substr(i * 13, 13), checksum));
  }
  return pieces;
}

}  // namespace velmora::test
