#include "raw/byte_window_reader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

namespace velmora {

namespace {

// One window buffer per thread rather than one per process: the readers of one thread
// share it (one measurement at a time), and two scans on two threads can never overwrite
// each other's window.
struct WindowBuffer {
  std::unique_ptr<uint8_t[]> bytes{new uint8_t[ByteWindowReader::BUFFER_BYTES]()};
  uint64_t ownerSerial = 0;  // the reader whose window the buffer holds; 0 = none
  int64_t validBytes = 0;    // bytes at the buffer's start that came from the device
  uint64_t nextSerial = 1;
};

WindowBuffer& ThreadBuffer() {
  thread_local WindowBuffer buffer;
  return buffer;
}

}  // namespace

ByteWindowReader::ByteWindowReader(IStorageDev* device, int64_t fileStartSector)
    : device(device), fileStartSector(fileStartSector), serial(ThreadBuffer().nextSerial++) {}

bool ByteWindowReader::LoadWindow(int64_t window) {
  WindowBuffer& buffer = ThreadBuffer();
  buffer.ownerSerial = 0;
  buffer.validBytes = 0;
  if (device == nullptr || fileStartSector < 0 ||
      window > (std::numeric_limits<int64_t>::max() - fileStartSector) / WINDOW_SECTORS) {
    return false;
  }
  const int64_t start = fileStartSector + window * WINDOW_SECTORS;
  // Near the device's end only the sectors that exist are asked for. A failed read is a bad
  // sector inside the window: the whole window is refused rather than guessed at.
  const int64_t sectors = std::min(device->GetSectorCount() - start, BUFFER_SECTORS);
  if (sectors <= 0 || !device->ReadSectors(buffer.bytes.get(), start, sectors)) return false;
  // Whatever a short read did not fill is cleared, so no byte of an earlier window (another
  // file) can be mistaken for this file's.
  std::memset(buffer.bytes.get() + sectors * SECTOR_SIZE, 0,
              static_cast<size_t>(BUFFER_BYTES - sectors * SECTOR_SIZE));
  buffer.validBytes = sectors * SECTOR_SIZE;
  buffer.ownerSerial = serial;
  return true;
}

const uint8_t* ByteWindowReader::GetBytes(int64_t offset, int32_t minAvailable) {
  if (offset < 0) return nullptr;
  const int64_t window = offset / WINDOW_BYTES;
  const int64_t inWindow = offset % WINDOW_BYTES;
  WindowBuffer& buffer = ThreadBuffer();
  if (window != windowIndex || buffer.ownerSerial != serial) {
    windowIndex = -1;
    if (!LoadWindow(window)) return nullptr;
    windowIndex = window;
  }
  const int64_t wanted = std::max<int64_t>(minAvailable, 1);
  if (buffer.validBytes - inWindow < wanted) return nullptr;
  return buffer.bytes.get() + inWindow;
}

}  // namespace velmora
