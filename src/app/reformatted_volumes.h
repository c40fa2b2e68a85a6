// A card formatted again with another file system (a camera that formats a FAT32 card as
// exFAT) keeps the old FAT volume's sub-folders wherever the new volume has not written yet:
// the format writes only its own boot region, FAT, bitmap and root. The boot sector and FATs
// of the old volume are gone, so the scan makes its geometry up from those folders (their
// "." clusters and the sectors they stand in). Such a candidate overlaps the listed volume
// and is never selected beside it; the flow builds it as a found volume of its own, beside
// the listed volume's tree, which it does not touch.
#pragma once

#include <cstdint>
#include <vector>

#include "app/volume_entry.h"
#include "scan/searched_partition_info.h"

namespace velmora {

// Whether `candidate` is a FAT volume made up from sub-folders alone (no boot sector of it
// was seen) with at least two folders that agree on its cluster size and data area.
bool IsFatVolumeFromFoldersAlone(const CSearchedPartitionInfo& candidate);

// For each listed volume of a file system other than FAT (on a volume's own device: the
// device itself, `volumes.front()`), the best-scoring FAT candidate made from folders alone
// whose data area starts inside it. At most one a listed volume, in the order of `volumes`.
std::vector<CSearchedPartitionInfo*> OldFatVolumesInsideListedVolumes(const SearchedPartitionList& found,
                                                                      const std::vector<VolumeEntry>& volumes,
                                                                      bool deviceIsVolume,
                                                                      int64_t deviceSectors);

}  // namespace velmora
