// The sector device: everything the engine examines is read through this interface in
// 512-byte sectors, whatever sector size the hardware reports.
#pragma once

#include <cstdint>

namespace velmora {

inline constexpr int64_t SECTOR_SIZE = 512;

enum StorageDevType : int {
  DEV_DISK = 0,
  DEV_PARTITION = 1,
  DEV_VOLUME = 3,
  DEV_CACHE = 4,
  DEV_DYNAMIC_VOLUME = 5,
};

class IStorageDev {
 public:
  virtual ~IStorageDev() = default;

  // Reads `count` sectors from `start` into `buffer`, which holds count * 512 bytes.
  // True when every sector the device agreed to read was read; the device never retries
  // and never fills gaps, so after false the buffer holds whatever arrived.
  virtual bool ReadSectors(void* buffer, int64_t start, int64_t count) = 0;

  // Number of 512-byte sectors; 0 when the device is not open or its size is unknown.
  virtual int64_t GetSectorCount() = 0;

  virtual int GetDeviceType() = 0;

  // How many sectors of [start, start + count) this device, or one below it, has found
  // unreadable so far (and delivered as zeros). A device that keeps no such record says 0.
  virtual int64_t CountUnreadable(int64_t /*start*/, int64_t /*count*/) { return 0; }
};

}  // namespace velmora
