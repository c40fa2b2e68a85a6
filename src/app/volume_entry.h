// What the scan-and-build flow needs of a volume the user can see: its file system and where
// it lies on the device that holds it.
#pragma once

#include <cstdint>

namespace velmora {

struct VolumeEntry {
  int32_t fileSystemType = 7;
  int64_t startSector = 0;
  int64_t sectorCount = 0;
};

}  // namespace velmora
