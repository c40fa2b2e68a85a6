// A device whose reads are serialised, for threads that share one source: a device keeps one
// file position, and the rescue reader's cache is not made for concurrent readers.
#pragma once

#include <cstdint>
#include <mutex>

#include "storage/devices/storage_dev.h"

namespace velmora {

class LockedDev : public IStorageDev {
 public:
  explicit LockedDev(IStorageDev* device) : device_(device) {}
  bool ReadSectors(void* buffer, int64_t start, int64_t count) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return device_->ReadSectors(buffer, start, count);
  }
  int64_t GetSectorCount() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return device_->GetSectorCount();
  }
  int GetDeviceType() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return device_->GetDeviceType();
  }
  int64_t CountUnreadable(int64_t start, int64_t count) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return device_->CountUnreadable(start, count);
  }

 private:
  IStorageDev* device_;
  std::mutex mutex_;
};

}  // namespace velmora
