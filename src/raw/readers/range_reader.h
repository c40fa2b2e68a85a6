// Copies an arbitrary byte range of a carved file, for walks that need more than one
// window reader position at a time.
#pragma once

#include <cstdint>

#include "storage/devices/storage_dev.h"

namespace velmora {

class RangeReader {
 public:
  RangeReader(IStorageDev* device, int64_t fileStartSector)
      : device(device), fileStartSector(fileStartSector) {}

  // Copies `count` bytes from `offset` (from the file's start) into `destination`. Returns
  // the number of bytes copied: `count`, fewer when the device ends inside the range (only
  // the bytes that exist are written), or 0 when nothing can be read.
  int32_t ReadRange(uint8_t* destination, int64_t offset, int32_t count);

 private:
  IStorageDev* device;
  int64_t fileStartSector;
};

}  // namespace velmora
