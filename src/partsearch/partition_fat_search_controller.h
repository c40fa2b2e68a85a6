// The FAT12/16/32 checker of the lost-partition search. A boot sector alone is not enough:
// the first FAT, right after the reserved sectors, must carry a FAT signature (media byte
// and the reserved entries 0 and 1), which stale or half-written boot sectors rarely have.
// A FAT32 volume whose first sector was overwritten is still found through the backup boot
// sector that FAT32 keeps 6 sectors after the primary.
#pragma once

#include "partsearch/partition_file_system_search_controller.h"
#include "storage/devices/byte_reader.h"

namespace velmora {

class CPartitionFATSearchController : public IPartitionFileSystemSearchController {
 public:
  void SetDevice(IStorageDev* device) override {
    device_ = device;
    deviceSectors_ = device ? device->GetSectorCount() : 0;
  }
  bool CheckBootSector(const uint8_t* sector, int64_t sectorNumber, LostPartitionRecord& record) override;
  bool CheckBackupForStart(int64_t s, LostPartitionRecord& record) override;

  // Where FAT32 keeps the copy of its boot sector, relative to the volume's first sector.
  static constexpr int64_t kFAT32BackupOffset = 6;

 private:
  // Whether `boot` (read at `bootAt`) describes a volume that starts at `start`.
  bool Recognise(ByteSpan boot, int64_t start, int64_t bootAt, LostPartitionRecord& record);

  IStorageDev* device_ = nullptr;
  int64_t deviceSectors_ = 0;  // asked once: a disk may answer it with several system calls
};

}  // namespace velmora
