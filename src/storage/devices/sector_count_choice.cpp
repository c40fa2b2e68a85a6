#include "storage/devices/sector_count_choice.h"

namespace velmora {
namespace {

bool WithinOneCylinder(uint64_t capacity, const SectorCountFacts& f) {
  // G + Y cannot overflow for any real geometry, but the facts may be made up.
  const uint64_t limit = f.geometrySectors + f.cylinderSectors < f.geometrySectors
                             ? UINT64_MAX
                             : f.geometrySectors + f.cylinderSectors;
  return capacity > f.geometrySectors && capacity < limit;
}

}  // namespace

bool NeedsReadCapacity(const SectorCountFacts& facts) {
  return !facts.lengthSectors || *facts.lengthSectors < facts.geometrySectors;
}

uint64_t ChooseSectorCount(const SectorCountFacts& facts) {
  if (!NeedsReadCapacity(facts)) return *facts.lengthSectors;
  if (WithinOneCylinder(facts.capacity0, facts)) return facts.capacity0;
  if (WithinOneCylinder(facts.capacity1, facts)) return facts.capacity1;
  return facts.geometrySectors;
}

}  // namespace velmora
