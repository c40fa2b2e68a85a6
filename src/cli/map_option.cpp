/*
 * Loads a ddrescue map and marks its bad sectors as unreadable in the source's rescue reader. Each
 * check that fails prints its reason and returns false before anything is marked, so a refused map
 * leaves the source as it was.
 */
#include "cli/map_option.h"

#include <cinttypes>
#include <cstdio>

#include "platform/errno_text.h"
#include "platform/image_file.h"
#include "storage/devices/ddrescue_map.h"
#include "storage/devices/rescue_image.h"

namespace velmora::cli {
namespace {
// Maps of real cards are a few kilobytes; a hostile one is not read whole into memory.
constexpr size_t kMapSizeLimit = 256u << 20;
}  // namespace

bool ApplyBadBlockMap(const std::string& map, const std::string& sourcePath, OpenedSource& source) {
  if (map.empty()) return true;
  int error = 0;
  const auto text = platform::ReadSmallFile(map, kMapSizeLimit, &error);
  if (!text) {
    std::fprintf(stderr, "velmora: cannot read the map %s: %s\n", map.c_str(),
                 platform::ErrnoText(error).c_str());
    return false;
  }
  const DdrescueMapParse parsed = CDdrescueMap::Parse(*text);
  if (!parsed.map) {
    std::fprintf(stderr, "velmora: cannot use the map %s: %s; it is damaged or not a ddrescue map\n",
                 map.c_str(), parsed.error.c_str());
    return false;
  }
  // A map that covers as much as the source, or less, passes; one byte more is refused.
  if (parsed.map->Extent() > source.bytes) {
    std::fprintf(stderr,
                 "velmora: cannot use the map %s: it covers %" PRId64 " bytes but %s has %" PRId64
                 ": it is the map of another source\n",
                 map.c_str(), parsed.map->Extent(), sourcePath.c_str(), source.bytes);
    return false;
  }
  // Without a rescue reader there is nothing to mark, but the map has been read and checked all
  // the same.
  if (source.rescue == nullptr) return true;
  MarkMapBadSectorsUnreadable(*parsed.map, *source.rescue);
  return true;
}

}  // namespace velmora::cli
