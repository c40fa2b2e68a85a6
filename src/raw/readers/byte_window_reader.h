// Reads a carved file through 512 KiB windows, so that byte-by-byte searches (JPEG end,
// end markers) cost one device read per window instead of one per byte.
#pragma once

#include <cstdint>
#include <optional>

#include "storage/devices/byte_reader.h"
#include "storage/devices/storage_dev.h"

namespace velmora {

class StorageDevCache;

// Consecutive positions of a file that a window already holds: for every i below `count`,
// the bytes [bytes + i, bytes + i + minAvailable) are what GetBytes(offset + i, minAvailable)
// would return. Empty (count 0) exactly where GetBytes(offset, minAvailable) is null.
struct WindowRun {
  const uint8_t* bytes = nullptr;
  int64_t count = 0;
};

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

  // The positions from `offset` on, inside offset's window, at which GetBytes(pos,
  // minAvailable) would succeed, for searches that look at many positions in a row. The run
  // may stop short of the window's end (ask again from where it stops); it never crosses
  // into the next window, whose own reading may fail. Valid like a GetBytes pointer.
  WindowRun GetRun(int64_t offset, int32_t minAvailable);

 private:
  bool LoadWindow(int64_t window);
  bool Select(int64_t offset, int64_t* inWindow);
  bool Fill(int64_t upTo);

  struct Buffer;
  static Buffer* ThreadBuffer();

  Buffer* buffer;  // the thread's window buffer, shared by the thread's readers
  IStorageDev* device;
  int64_t fileStartSector;
  int64_t windowIndex = -1;
  uint64_t serial;         // which reader the thread's buffer currently holds a window of
  StorageDevCache* cache;  // `device` when it is the scan's read-ahead cache, else null
};

// The little- or big-endian field of T's size at `offset` from the file's start, or nullopt
// where those bytes cannot be read.
template <typename T>
std::optional<T> ReadLEAt(ByteWindowReader& reader, int64_t offset) {
  const uint8_t* p = reader.GetBytes(offset, static_cast<int32_t>(sizeof(T)));
  if (p == nullptr) return std::nullopt;
  return ReadLE<T>(ByteSpan(p, sizeof(T)), 0);
}

template <typename T>
std::optional<T> ReadBEAt(ByteWindowReader& reader, int64_t offset) {
  const uint8_t* p = reader.GetBytes(offset, static_cast<int32_t>(sizeof(T)));
  if (p == nullptr) return std::nullopt;
  return ReadBE<T>(ByteSpan(p, sizeof(T)), 0);
}

}  // namespace velmora
