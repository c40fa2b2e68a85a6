// One volume that the lost-partition search recognised: where it starts on the disk, its
// size and file system, its label, and a partition device over it through which the
// ordinary scanners read it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "storage/devices/partition_device.h"
#include "storage/tables/file_system_type.h"

namespace velmora {

// Labels are cut to 99 characters (100 with the terminator in the on-disk tables we mirror).
inline constexpr size_t LOST_PARTITION_LABEL_MAX = 99;

struct LostPartitionRecord {
  int64_t startSector = 0;  // the volume's first sector on the disk
  int64_t sectorCount = 0;  // the volume's size (NTFS: with its backup boot sector), cut to the disk
  int32_t fileSystemType = FS_UNKNOWN;
  std::u16string volumeLabel;
  // Over the volume for the boot sector's own size, even when that runs past the disk (a
  // truncated image): reads past the end then fail instead of reading another volume. It
  // passes to whoever keeps the record.
  std::unique_ptr<CPartitionDevice> partitionDevice;
  // The sector whose boot sector recognised the volume: startSector for the primary boot
  // sector, elsewhere when only a backup copy survived.
  int64_t bootSectorAt = 0;

  bool FoundByBackup() const { return bootSectorAt != startSector; }
};

}  // namespace velmora
