// The per-sector tests of the scan read one or two cache lines of each 512-byte sector (its
// start, sometimes its end or byte 257) and skip the rest: a stride that the processor's own
// prefetcher does not follow across pages, so without a hint each sector waits for memory.
// A controller's loop over a chunk names the lines it will read a few sectors ahead.
#pragma once

#include <cstddef>
#include <cstdint>

#include "storage/devices/storage_dev.h"

namespace velmora {

inline constexpr uint64_t SECTOR_PREFETCH_DISTANCE = 8;

// Starts loading the cache line at `offset` of the sector SECTOR_PREFETCH_DISTANCE after
// sector `index` of the `count` sectors at `sectors`; nothing past the last one.
inline void PrefetchSectorLine(const uint8_t* sectors, uint64_t index, uint64_t count, size_t offset) {
  if (index + SECTOR_PREFETCH_DISTANCE >= count) return;
  __builtin_prefetch(sectors + (index + SECTOR_PREFETCH_DISTANCE) * SECTOR_SIZE + offset);
}

}  // namespace velmora
