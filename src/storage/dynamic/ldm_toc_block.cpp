#include "storage/dynamic/ldm_toc_block.h"

#include <array>
#include <cstring>
#include <string_view>

namespace velmora {
namespace {

// Two region entries from offset 0x24, 34 bytes each: name (8), flags (2), start (8),
// size (8), flags (8).
constexpr size_t kFirstRegionAt = 0x24;
constexpr size_t kRegionSize = 34;

int64_t Sectors(ByteSpan sector, size_t at) {
  const uint64_t value = ReadBE64(sector, at).value_or(0);
  return value > static_cast<uint64_t>(INT64_MAX) ? 0 : static_cast<int64_t>(value);
}

}  // namespace

std::optional<LdmTocBlock> ParseLdmTocBlock(ByteSpan sector) {
  static constexpr std::array<uint8_t, 8> kMagic = {'T', 'O', 'C', 'B', 'L', 'O', 'C', 'K'};
  if (!BytesEqual(sector, 0, kMagic)) return std::nullopt;
  LdmTocBlock toc;
  bool config = false;
  for (size_t i = 0; i < 2; ++i) {
    const size_t at = kFirstRegionAt + i * kRegionSize;
    const auto name = SubSpan(sector, at, 8);
    if (!name) return std::nullopt;
    const char* text = reinterpret_cast<const char*>(name->data());
    const std::string_view regionName(text, strnlen(text, 8));
    if (regionName == "config") {
      toc.configStart = Sectors(sector, at + 10);
      toc.configSize = Sectors(sector, at + 18);
      config = true;
    } else if (regionName == "log") {
      toc.logStart = Sectors(sector, at + 10);
      toc.logSize = Sectors(sector, at + 18);
    }
  }
  if (!config) return std::nullopt;
  return toc;
}

}  // namespace velmora
