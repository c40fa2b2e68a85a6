// A boot-sector checker of the lost-partition search: given one probed sector, it says
// whether a volume of its file system starts there, and describes it.
#pragma once

#include <cstdint>

#include "partsearch/lost_partition_record.h"
#include "storage/devices/storage_dev.h"

namespace velmora {

class IPartitionFileSystemSearchController {
 public:
  virtual ~IPartitionFileSystemSearchController() = default;
  virtual void SetDevice(IStorageDev* device) = 0;
  virtual void BeginSearch() {}
  virtual void EndSearch() {}
  // True when the 512 bytes read at `sectorNumber` are the first sector of a volume of this
  // checker's kind; `record` is then filled completely. A checker may also recognise the
  // backup copy of its boot sector here and report the volume at its real start.
  virtual bool CheckBootSector(const uint8_t* sector, int64_t sectorNumber, LostPartitionRecord& record) = 0;
  // A second chance for a proposed start `s` whose own sector was no boot sector of this
  // kind: looks for the backup boot sector that a volume starting at `s` keeps (FAT32 at
  // s + 6, exFAT at s + 12). False when the file system keeps no backup there.
  virtual bool CheckBackupForStart(int64_t /*s*/, LostPartitionRecord& /*record*/) { return false; }
  // A second chance for a volume that ends right before sector `s` (partitions are laid end
  // to end, and the last one ends at or near the end of the disk): NTFS keeps its backup
  // boot sector in the volume's last sector.
  virtual bool CheckBackupBeforeSector(int64_t /*s*/, LostPartitionRecord& /*record*/) { return false; }
};

}  // namespace velmora
