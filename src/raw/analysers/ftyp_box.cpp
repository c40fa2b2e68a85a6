/*
 * Checks the ftyp box at the start of a sector and collects its brands for HasBrand to search.
 * ParseFtyp tests size and type first, then takes each brand through BrandAt, whose views borrow
 * the sector's bytes, so the sector must outlive the FtypBox.
 */
#include "raw/analysers/ftyp_box.h"

#include <algorithm>

namespace velmora {

namespace {

constexpr size_t HEADER_SIZE = 16;  // size, type, major brand, minor version
constexpr uint32_t MAX_SIZE = 4096;

bool IsBrandByte(uint8_t c) { return c >= 0x20 && c <= 0x7E; }

std::optional<std::string_view> BrandAt(ByteSpan data, size_t offset) {
  if (!InBounds(data.size(), offset, 4)) return std::nullopt;
  if (!std::all_of(data.begin() + static_cast<std::ptrdiff_t>(offset),
                   data.begin() + static_cast<std::ptrdiff_t>(offset + 4), IsBrandByte)) {
    return std::nullopt;
  }
  return std::string_view(reinterpret_cast<const char*>(data.data() + offset), 4);
}

}  // namespace

std::optional<FtypBox> ParseFtyp(ByteSpan sector) {
  const auto size = ReadBE32(sector, 0);
  if (!size || !HasBytesAt(sector, 4, "ftyp")) return std::nullopt;
  // The size must leave whole 4-byte brands after the 16-byte header: 24 gives two, 16 gives none,
  // 26 is rejected.
  if (*size < HEADER_SIZE || *size > MAX_SIZE || (*size - HEADER_SIZE) % 4 != 0) return std::nullopt;
  FtypBox box;
  box.size = *size;
  const auto major = BrandAt(sector, 8);
  if (!major) return std::nullopt;
  box.majorBrand = *major;
  // A box longer than the sector is read only up to the sector's end, so HasBrand can miss later
  // brands.
  for (size_t at = HEADER_SIZE; at < *size && at + 4 <= sector.size(); at += 4) {
    const auto brand = BrandAt(sector, at);
    // Some writers leave zero bytes in place of unused compatible brands.
    if (!brand) {
      if (!HasBytesAt(sector, at, std::string_view("\0\0\0\0", 4))) return std::nullopt;
      continue;
    }
    box.compatible.push_back(*brand);
  }
  return box;
}

bool HasBrand(const FtypBox& ftyp, std::string_view brand) {
  return ftyp.majorBrand == brand ||
         std::find(ftyp.compatible.begin(), ftyp.compatible.end(), brand) != ftyp.compatible.end();
}

}  // namespace velmora
