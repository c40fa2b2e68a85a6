// One partition found on a disk, with the partition device that maps its sectors onto the
// disk. The record owns the device until it hands it on (to the drive list).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "storage/devices/partition_device.h"
#include "storage/tables/file_system_type.h"

namespace velmora {

inline constexpr size_t PARTITION_LABEL_MAX = 99;  // 100 wide characters with the NUL
inline constexpr size_t PARTITION_VOLUME_PATH_MAX = 99;

struct PartitionRecord {
  int64_t startSector = 0;
  int64_t sectorCount = 0;  // the volume's own size, which may run past the end of the disk
  // Sectors of the volume beyond the last sector of the disk: the source was cut short (an
  // image copy that stopped). The device maps only the sectors that exist.
  int64_t missingSectors = 0;
  std::u16string volumeLabel;
  char driveLetter = 0;  // filled by the drive list
  int32_t fileSystemType = FS_UNKNOWN;
  std::u16string volumePath;  // filled by the drive list
  std::unique_ptr<CPartitionDevice> device;

  // Hands the partition device on; the record no longer owns it.
  std::unique_ptr<CPartitionDevice> ReleaseDevice() { return std::move(device); }
};

using PartitionRecordList = std::vector<std::unique_ptr<PartitionRecord>>;

}  // namespace velmora
