#include "raw/readers/byte_window_reader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "storage/devices/storage_dev_cache.h"

namespace velmora {

namespace {

// A window whose sectors the read-ahead cache already holds is copied in on demand, from
// this much on and at least doubling each time: most measurements look at a few kilobytes
// of a file, and copying the whole 512 KiB window for each of them cost more than the
// carving itself.
constexpr int64_t FIRST_FILL_BYTES = 16 * SECTOR_SIZE;
// What a run asks to have ready beyond its first position.
constexpr int64_t RUN_FILL_BYTES = 128 * SECTOR_SIZE;

int64_t RoundUpToSector(int64_t bytes) { return (bytes + SECTOR_SIZE - 1) / SECTOR_SIZE * SECTOR_SIZE; }

}  // namespace

// One window buffer per thread rather than one per process: the readers of one thread
// share it (one measurement at a time), and two scans on two threads can never overwrite
// each other's window.
struct ByteWindowReader::Buffer {
  std::unique_ptr<uint8_t[]> bytes{new uint8_t[BUFFER_BYTES]()};
  // The window's bytes where the read-ahead cache holds the whole buffer's span in one of
  // its blocks: read in place, not copied; null when they are (or will be) in `bytes`.
  const uint8_t* borrowed = nullptr;
  uint64_t ownerSerial = 0;  // the reader whose window the buffer holds; 0 = none
  int64_t validBytes = 0;    // bytes of the window that exist on the device
  // Bytes at the buffer's start copied so far; equal to validBytes once the whole window is
  // in, and then everything after validBytes is zero.
  int64_t filledBytes = 0;
  int64_t fillStart = 0;  // the window's first sector on the device
  uint64_t nextSerial = 1;

  const uint8_t* Data() const { return borrowed != nullptr ? borrowed : bytes.get(); }
};

ByteWindowReader::ByteWindowReader(IStorageDev* device, int64_t fileStartSector)
    : buffer(ThreadBuffer()),
      device(device),
      fileStartSector(fileStartSector),
      serial(buffer->nextSerial++),
      cache(device != nullptr && device->GetDeviceType() == DEV_CACHE ? dynamic_cast<StorageDevCache*>(device)
                                                                      : nullptr) {}

bool ByteWindowReader::LoadWindow(int64_t window) {
  buffer->ownerSerial = 0;
  buffer->validBytes = 0;
  buffer->filledBytes = 0;
  buffer->borrowed = nullptr;
  if (device == nullptr || fileStartSector < 0 ||
      window > (std::numeric_limits<int64_t>::max() - fileStartSector) / WINDOW_SECTORS) {
    return false;
  }
  const int64_t start = fileStartSector + window * WINDOW_SECTORS;
  // Near the device's end only the sectors that exist are asked for. A failed read is a bad
  // sector inside the window: the whole window is refused rather than guessed at.
  const int64_t sectors = std::min(device->GetSectorCount() - start, BUFFER_SECTORS);
  if (sectors <= 0) return false;
  buffer->fillStart = start;
  buffer->validBytes = sectors * SECTOR_SIZE;
  if (cache != nullptr && sectors == BUFFER_SECTORS) {
    buffer->borrowed = cache->BorrowSectors(start, sectors);
    if (buffer->borrowed != nullptr) {
      buffer->filledBytes = buffer->validBytes;
      buffer->ownerSerial = serial;
      return true;
    }
  }
  // Sectors the cache holds were read whole, so the window is known to be readable without
  // copying it; anything else is read at once, which is the only way to learn that.
  if (cache == nullptr || !cache->HoldsSectors(start, sectors)) {
    if (!device->ReadSectors(buffer->bytes.get(), start, sectors)) {
      buffer->validBytes = 0;
      return false;
    }
    // Whatever a short read did not fill is cleared, so no byte of an earlier window
    // (another file) can be mistaken for this file's.
    std::memset(buffer->bytes.get() + buffer->validBytes, 0,
                static_cast<size_t>(BUFFER_BYTES - buffer->validBytes));
    buffer->filledBytes = buffer->validBytes;
  }
  buffer->ownerSerial = serial;
  return true;
}

// Makes the first `upTo` bytes of the window (at most validBytes) present in the buffer.
bool ByteWindowReader::Fill(int64_t upTo) {
  const int64_t filled = buffer->filledBytes;
  if (upTo <= filled) return true;
  const int64_t target =
      std::min(buffer->validBytes, RoundUpToSector(std::max({upTo, 2 * filled, FIRST_FILL_BYTES})));
  if (!device->ReadSectors(buffer->bytes.get() + filled, buffer->fillStart + filled / SECTOR_SIZE,
                           (target - filled) / SECTOR_SIZE)) {
    // Only when the cache let go of the blocks and the device failed since: give the
    // window up, as a whole-window read would have.
    buffer->ownerSerial = 0;
    windowIndex = -1;
    return false;
  }
  buffer->filledBytes = target;
  if (target == buffer->validBytes) {
    std::memset(buffer->bytes.get() + target, 0, static_cast<size_t>(BUFFER_BYTES - target));
  }
  return true;
}

bool ByteWindowReader::Select(int64_t offset, int64_t* inWindow) {
  if (offset < 0) return false;
  const int64_t window = offset / WINDOW_BYTES;
  *inWindow = offset % WINDOW_BYTES;
  if (window != windowIndex || buffer->ownerSerial != serial) {
    windowIndex = -1;
    if (!LoadWindow(window)) return false;
    windowIndex = window;
  }
  return true;
}

const uint8_t* ByteWindowReader::GetBytes(int64_t offset, int32_t minAvailable) {
  int64_t inWindow = 0;
  if (!Select(offset, &inWindow)) return nullptr;
  const int64_t wanted = std::max<int64_t>(minAvailable, 1);
  if (buffer->validBytes - inWindow < wanted) return nullptr;
  // Callers may look at up to a sector after the pointer whatever they asked for.
  if (!Fill(std::min(inWindow + std::max<int64_t>(wanted, SECTOR_SIZE), buffer->validBytes))) return nullptr;
  return buffer->Data() + inWindow;
}

WindowRun ByteWindowReader::GetRun(int64_t offset, int32_t minAvailable) {
  int64_t inWindow = 0;
  if (!Select(offset, &inWindow)) return {};
  const int64_t wanted = std::max<int64_t>(minAvailable, 1);
  const int64_t valid = buffer->validBytes;
  if (valid - inWindow < wanted) return {};
  const int64_t need = inWindow + std::max<int64_t>(wanted, SECTOR_SIZE) + RUN_FILL_BYTES;
  if (!Fill(std::min(need, valid))) return {};
  // A position is in the run while its bytes lie in what is filled and it is inside the
  // window; positions in the extra sector belong to the next window.
  const int64_t end = std::min(WINDOW_BYTES, buffer->filledBytes - wanted + 1);
  return {buffer->Data() + inWindow, end - inWindow};
}

ByteWindowReader::Buffer* ByteWindowReader::ThreadBuffer() {
  thread_local Buffer threadBuffer;
  return &threadBuffer;
}

}  // namespace velmora
