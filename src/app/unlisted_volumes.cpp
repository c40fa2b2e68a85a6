/*
 * Compares a volume found by a scan with the listed ones, by sector ranges for overlap and by
 * start, type and size for a match.
 */
#include "app/unlisted_volumes.h"

#include <cstdlib>
#include <limits>

namespace velmora {
namespace {

// The end of a range, held at the largest sector number instead of wrapping.
uint64_t EndOf(uint64_t start, uint64_t count) {
  return count > std::numeric_limits<uint64_t>::max() - start ? std::numeric_limits<uint64_t>::max()
                                                              : start + count;
}

}  // namespace

bool LiesOutsideListedVolumes(const CSearchedPartitionInfo& found, const std::vector<VolumeEntry>& volumes) {
  const uint64_t start = found.startSector;
  const uint64_t end = EndOf(start, found.sectorCount);
  for (const VolumeEntry& v : volumes) {
    if (v.startSector < 0 || v.sectorCount <= 0) continue;
    const auto vStart = static_cast<uint64_t>(v.startSector);
    const uint64_t vEnd = EndOf(vStart, static_cast<uint64_t>(v.sectorCount));
    // Ends are exclusive: a listed volume at 2048 with 1000 sectors ends at 3048, so one found at
    // 3048 only touches it and does not overlap.
    if (start < vEnd && vStart < end) return false;
  }
  return true;
}

bool MatchesListedVolume(const CSearchedPartitionInfo& found, const std::vector<VolumeEntry>& volumes,
                         int64_t slack) {
  for (const VolumeEntry& v : volumes) {
    if (v.startSector < 0 || found.startSector != static_cast<uint64_t>(v.startSector)) continue;
    if (found.fileSystemType != v.fileSystemType) continue;
    const long long difference = static_cast<long long>(found.sectorCount) - v.sectorCount;
    // The bound is inclusive: with a slack of 8, sizes 1000 and 1008 match and 1009 does not.
    if (std::llabs(difference) <= slack) return true;
  }
  return false;
}

}  // namespace velmora
