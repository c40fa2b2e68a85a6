/*
 * Searches an opened source for lost volumes and merges what it finds into the list of partition
 * records. A volume that agrees with a listed record in start sector and file system marks that
 * record as found; any other is appended as a record of its own. The found and byBackup flags stay
 * parallel to the records throughout.
 */
#include "app/found_volumes.h"

#include "partsearch/lost_partition_finder.h"
#include "storage/devices/disk_dev.h"

namespace velmora {

FoundVolumes SearchAndMerge(OpenedSource& source, PartitionRecordList& records,
                            const std::function<bool()>& cancelled,
                            const std::function<void(int64_t, int64_t)>& progress) {
  FoundVolumes out;
  // Fixed before anything is appended, so volumes are matched against the original entries alone.
  out.listedCount = records.size();
  out.found.assign(records.size(), false);
  out.byBackup.assign(records.size(), false);
  int64_t heads = 0;
  int64_t sectorsPerTrack = 0;
  // The geometry is the disk's own; the rescue reader in front of it passes reads through.
  IStorageDev* bare = source.rescue != nullptr ? source.rescue->Wrapped() : source.device.get();
  // For a source that is no disk, or when the geometry query fails, the search gets zeros.
  if (auto* disk = dynamic_cast<CDiskDev*>(bare)) {
    DISK_GEOMETRY geometry;
    if (disk->GetGeometry(geometry)) {
      heads = geometry.tracksPerCylinder;
      sectorsPerTrack = geometry.sectorsPerTrack;
    }
  }
  LostPartitionSearchHooks hooks{cancelled, progress};
  LostPartitionSearchResult result = FindLostPartitions(source.device.get(), heads, sectorsPerTrack, hooks);
  out.completed = result.completed;
  for (auto& volume : result.volumes) {
    // The index assumes a new record: with 3 records it is 3, the slot the append below fills. A
    // match overwrites it.
    out.volumes.push_back({records.size(), volume.startSector, volume.sectorCount, volume.fileSystemType,
                           volume.volumeLabel, volume.FoundByBackup()});
    bool listed = false;
    for (size_t i = 0; i < out.listedCount; ++i) {
      PartitionRecord& record = *records[i];
      if (record.startSector != volume.startSector) continue;
      // The table's entry for this volume; a type the table's probes could not name is
      // taken from the search.
      if (record.fileSystemType == FS_UNKNOWN || record.fileSystemType == FS_RAW) {
        record.fileSystemType = volume.fileSystemType;
        if (record.volumeLabel.empty()) record.volumeLabel = volume.volumeLabel;
      }
      // Two known but different types at one start sector are no match, so the volume gets a
      // second record there.
      if (record.fileSystemType != volume.fileSystemType) continue;
      out.found[i] = true;
      out.byBackup[i] = volume.FoundByBackup();
      out.volumes.back().index = i;
      listed = true;
      break;
    }
    if (listed) continue;
    auto record = std::make_unique<PartitionRecord>();
    record->startSector = volume.startSector;
    record->sectorCount = volume.sectorCount;
    record->fileSystemType = volume.fileSystemType;
    record->volumeLabel = volume.volumeLabel;
    // Only an appended record takes over the search's device; a matched one keeps its own.
    record->device = std::move(volume.partitionDevice);
    records.push_back(std::move(record));
    out.found.push_back(true);
    out.byBackup.push_back(volume.FoundByBackup());
  }
  return out;
}

}  // namespace velmora
