/*
 * Decides from the 16 slots of a sector whether it belongs to a FAT directory, reading each slot
 * through FATDirEntry and testing it with IsValidFATEntry. The walk gathers dot clusters, a count
 * and a fault flag, and the kind is settled from these at the end.
 */
#include "scanners/fat/fat_directory_sector.h"

#include <optional>

namespace velmora {

DirectorySectorClass ClassifyDirectorySector(ByteSpan sector, const FATEntryChecks& checks) {
  DirectorySectorClass result;
  bool sawDot = false;
  bool sawDotDot = false;
  bool fault = false;
  std::optional<uint32_t> previousLiveCluster;
  for (size_t i = 0; i < FAT_ENTRIES_PER_SECTOR; ++i) {
    const auto entry = FATDirEntry::At(sector, i * FAT_DIR_ENTRY_SIZE);
    if (!entry) {
      fault = true;
      break;
    }
    if (!IsValidFATEntry(*entry, checks)) {
      // A sector with one file and then zeros ends here without a fault, yet its count of 1 still
      // makes it DIR_SECTOR_NONE below.
      const bool normalEnd = entry->IsAllZero() && (result.countedEntries > 0 || (sawDot && sawDotDot));
      fault = !normalEnd;
      break;
    }
    if (entry->IsLongName()) continue;
    if (i == 0 && entry->IsDotEntry()) {
      sawDot = true;
      result.dotCluster = entry->FirstCluster();
      continue;
    }
    if (i == 1 && entry->IsDotDotEntry()) {
      sawDotDot = true;
      result.dotDotCluster = entry->FirstCluster();
      continue;
    }
    ++result.countedEntries;
    // Deleted entries count but leave previousLiveCluster alone, so live 7, deleted 9, live 7
    // still compares equal.
    if (entry->IsDeleted()) continue;
    if (previousLiveCluster && *previousLiveCluster == entry->FirstCluster()) {
      result.kind = DIR_SECTOR_NONE;
      return result;
    }
    previousLiveCluster = entry->FirstCluster();
  }
  if (sawDot && sawDotDot) {
    result.kind = DIR_SECTOR_FIRST;
  } else if (fault || result.countedEntries < 2) {
    result.kind = DIR_SECTOR_NONE;
  } else {
    result.kind = DIR_SECTOR_PART;
  }
  if (result.kind != DIR_SECTOR_FIRST) result.dotCluster = result.dotDotCluster = 0;
  return result;
}

}  // namespace velmora
