// Reads a carved file through 512 KiB windows, so that byte-by-byte searches (JPEG end,
// end markers) cost one device read per window instead of one per byte.
#pragma once

#include <cstdint>

#include "storage/storage_dev.h"

namespace velmora {

class ByteWindowReader {
 public:
  static constexpr int64_t WINDOW_SECTORS = 1024;
  static constexpr int64_t WINDOW_BYTES = WINDOW_SECTORS * SECTOR_SIZE;  // 524,288
  // A window is read with one sector more, so any read of up to 512 bytes that starts
  // inside the window is complete.
  static constexpr int64_t BUFFER_SECTORS = WINDOW_SECTORS + 1;
  static constexpr int64_t BUFFER_BYTES = BUFFER_SECTORS * SECTOR_SIZE;  // 524,800

  ByteWindowReader(IStorageDev* device, int64_t fileStartSector);

  // A pointer to the byte at `offset` from the file's start, with at least
  // max(minAvailable, 1) bytes after it that really came from the device (up to 512 are
  // always served when the device holds them); null when those bytes are past the device's
  // end or unreadable. Valid until the next GetBytes of any window reader on this thread.
  const uint8_t* GetBytes(int64_t offset, int32_t minAvailable);

 private:
  bool LoadWindow(int64_t window);

  IStorageDev* device;
  int64_t fileStartSector;
  int64_t windowIndex = -1;
  uint64_t serial;  // which reader the thread's buffer currently holds a window of
};

}  // namespace velmora
