// The volumes that the quick lost-partition search finds on a source, merged into the list
// of partition records: a found volume that a record already lists (same start) marks that
// record; the others follow the listed records, so `--partition N` numbers them as
// `velmora info --search` shows them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "storage/devices/source_open.h"
#include "storage/tables/partition_record.h"

namespace velmora {

// One volume as the search found it (a listed record keeps the table's own values).
struct FoundVolume {
  size_t index = 0;  // its place in the merged record list, from 0
  int64_t startSector = 0;
  int64_t sectorCount = 0;
  int32_t fileSystemType = 7;
  std::u16string volumeLabel;
  bool byBackup = false;
};

struct FoundVolumes {
  std::vector<FoundVolume> volumes;  // by start sector
  // One flag per record of the merged list: whether the search found that volume.
  std::vector<bool> found;
  // One flag per record: whether only a backup boot sector was left of it.
  std::vector<bool> byBackup;
  size_t listedCount = 0;  // records before the search's own
  bool completed = false;  // false when the search was stopped
};

// Runs the search over the source (a disk or image: with its reported geometry) and
// appends the volumes no record lists to `records`. `cancelled` and `progress` may be empty.
FoundVolumes SearchAndMerge(OpenedSource& source, PartitionRecordList& records,
                            const std::function<bool()>& cancelled = {},
                            const std::function<void(int64_t, int64_t)>& progress = {});

}  // namespace velmora
