/*
 * Runs the map reader, writer and sector query on one input, checking that the blocks survive a
 * round trip; the status line is not compared.
 */
#include "storage/devices/ddrescue_map_fuzz_entry.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "storage/devices/ddrescue_map.h"

namespace velmora {

void FuzzDdrescueMap(const uint8_t* data, size_t size) {
  const DdrescueMapParse parsed =
      CDdrescueMap::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed.map) return;
  const CDdrescueMap& map = *parsed.map;
  const DdrescueMapParse back = CDdrescueMap::Parse(map.Format({"fuzz"}));
  if (!back.map || back.map->Blocks() != map.Blocks()) std::abort();
  // The extra sector covers a partial last one and reaches past the map's end. The cap keeps the
  // byte range small enough for SectorRanges to accept.
  const int64_t sectors = std::min<int64_t>(map.Extent() / 512 + 1, int64_t{1} << 40);
  map.SectorRanges(0, sectors, 512, MAP_BAD_SECTOR, true);
  map.SectorRanges(0, sectors, 512, MAP_RESCUED, false);
}

}  // namespace velmora
