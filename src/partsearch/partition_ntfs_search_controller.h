// The NTFS checker of the lost-partition search. Besides the boot sector it requires the
// first four MFT records (or their mirror) to be $MFT, $MFTMirr, $LogFile and $Volume.
//
// NTFS keeps a copy of its boot sector in the volume's last sector, `total sectors` after
// the primary (the total-sector field leaves that copy out). A probed sector may therefore
// be a backup; the checker then reports the volume at its real start, s - total sectors,
// with the MFT test made there, whether or not the primary survived.
#pragma once

#include <cstdint>
#include <optional>

#include "partsearch/partition_file_system_search_controller.h"
#include "storage/devices/byte_reader.h"

namespace velmora {

class CPartitionNTFSSearchController : public IPartitionFileSystemSearchController {
 public:
  void SetDevice(IStorageDev* device) override {
    device_ = device;
    deviceSectors_ = device ? device->GetSectorCount() : 0;
  }
  bool CheckBootSector(const uint8_t* sector, int64_t sectorNumber, LostPartitionRecord& record) override;
  // The sector before `s` as the backup boot sector of a volume that ends there.
  bool CheckBackupBeforeSector(int64_t s, LostPartitionRecord& record) override;

 private:
  // Whether the MFT of a volume starting at `start`, as `boot` describes it, begins with the
  // four system records (the mirror is tried when the MFT fails).
  bool MftRecordsPass(ByteSpan boot, int64_t start);
  // Whether sector `p` holds a boot sector with the same size, serial number and MFT place.
  bool SameBootSectorAt(ByteSpan boot, int64_t p);
  bool Fill(ByteSpan boot, int64_t start, int64_t bootAt, LostPartitionRecord& record);
  // Checks a boot sector read at `at` as the backup of a volume that starts `total` sectors
  // earlier.
  bool RecogniseAsBackup(ByteSpan boot, int64_t at, LostPartitionRecord& record);

  IStorageDev* device_ = nullptr;
  int64_t deviceSectors_ = 0;  // asked once: a disk may answer it with several system calls
};

}  // namespace velmora
