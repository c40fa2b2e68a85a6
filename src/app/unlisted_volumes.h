// Volumes that the scan finds where the partition table lists nothing: a deleted partition,
// a logical partition whose link in the extended chain is gone, a volume behind a damaged
// chain. Their space is free as far as the table goes, so a volume found there is not a
// stale copy of a listed one, and the flow rebuilds it without being asked.
#pragma once

#include <vector>

#include "app/volume_entry.h"
#include "scan/searched_partition_info.h"

namespace velmora {

// Whether `found` shares no sector with any of `volumes` (all on the same device).
bool LiesOutsideListedVolumes(const CSearchedPartitionInfo& found, const std::vector<VolumeEntry>& volumes);

// Whether `found` is one of `volumes`: same file system and start, sizes within `slack`
// sectors.
bool MatchesListedVolume(const CSearchedPartitionInfo& found, const std::vector<VolumeEntry>& volumes,
                         int64_t slack);

}  // namespace velmora
