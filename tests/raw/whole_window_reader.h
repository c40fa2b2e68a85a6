// A reference window reader for the equivalence tests: it reads every window whole, 1025
// sectors cut at the device's end, zeros after a short read, and nothing at all when any
// sector of the window fails. The searches of the carving analysers must answer over the
// real reader what they answer over this one asking for one position at a time.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "raw/readers/byte_window_reader.h"
#include "storage/devices/storage_dev.h"
#include "storage/devices/storage_dev_cache.h"

namespace velmora::test {

class WholeWindowReader {
 public:
  static constexpr int64_t kWindowBytes = ByteWindowReader::WINDOW_BYTES;
  static constexpr int64_t kBufferBytes = ByteWindowReader::BUFFER_BYTES;
  static constexpr int64_t kBufferSectors = ByteWindowReader::BUFFER_SECTORS;

  WholeWindowReader(IStorageDev* device, int64_t fileStartSector)
      : device_(device), fileStart_(fileStartSector), buffer_(static_cast<size_t>(kBufferBytes)) {}

  const uint8_t* GetBytes(int64_t offset, int32_t minAvailable) {
    if (offset < 0) return nullptr;
    const int64_t window = offset / kWindowBytes;
    const int64_t inWindow = offset % kWindowBytes;
    if (window != window_) {
      window_ = -1;
      valid_ = 0;
      const int64_t start = fileStart_ + window * ByteWindowReader::WINDOW_SECTORS;
      const int64_t sectors = std::min(device_->GetSectorCount() - start, kBufferSectors);
      if (sectors <= 0 || !device_->ReadSectors(buffer_.data(), start, sectors)) return nullptr;
      std::fill(buffer_.begin() + sectors * SECTOR_SIZE, buffer_.end(), uint8_t{0});
      valid_ = sectors * SECTOR_SIZE;
      window_ = window;
    }
    if (valid_ - inWindow < std::max<int64_t>(minAvailable, 1)) return nullptr;
    return buffer_.data() + inWindow;
  }

 private:
  IStorageDev* device_;
  int64_t fileStart_;
  int64_t window_ = -1;
  int64_t valid_ = 0;
  std::vector<uint8_t> buffer_;
};

// Waits (a minute at most) until the cache's reader has taken in the whole device, so that
// the cache answers from memory as the equivalence tests expect. False when it has not.
inline bool WaitForCacheReader(StorageDevCache* cache) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!cache->IsReaderFinished() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return cache->IsReaderFinished();
}

}  // namespace velmora::test
