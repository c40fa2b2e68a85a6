// The exFAT checker of the lost-partition search: a boot sector whose whole main boot region
// passes its checksum. A volume whose main region was overwritten is still found through the
// backup region, 12 volume sectors later.
#pragma once

#include "partsearch/partition_file_system_search_controller.h"

namespace velmora {

struct ExFATBootSector;

class CPartitionExFATSearchController : public IPartitionFileSystemSearchController {
 public:
  void SetDevice(IStorageDev* device) override {
    device_ = device;
    deviceSectors_ = device ? device->GetSectorCount() : 0;
  }
  bool CheckBootSector(const uint8_t* sector, int64_t sectorNumber, LostPartitionRecord& record) override;
  bool CheckBackupForStart(int64_t s, LostPartitionRecord& record) override;

 private:
  bool Fill(const ExFATBootSector& boot, int64_t start, int64_t bootAt, LostPartitionRecord& record);

  IStorageDev* device_ = nullptr;
  int64_t deviceSectors_ = 0;  // asked once: a disk may answer it with several system calls
};

}  // namespace velmora
