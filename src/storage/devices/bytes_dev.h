// A buffer of bytes as a volume, padded with zeros to whole sectors; reads that leave it
// fail. The fuzz entry points read their inputs through it.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "storage/devices/storage_dev.h"

namespace velmora {

class CBytesDev : public IStorageDev {
 public:
  CBytesDev(const uint8_t* data, size_t size) : bytes_(data, data + size) {
    bytes_.resize((size + SECTOR_SIZE - 1) / SECTOR_SIZE * SECTOR_SIZE);
  }
  bool ReadSectors(void* buffer, int64_t start, int64_t count) override {
    const int64_t sectors = GetSectorCount();
    if (start < 0 || count < 0 || start > sectors || count > sectors - start) return false;
    std::memcpy(buffer, bytes_.data() + start * SECTOR_SIZE, static_cast<size_t>(count * SECTOR_SIZE));
    return true;
  }
  int64_t GetSectorCount() override { return static_cast<int64_t>(bytes_.size()) / SECTOR_SIZE; }
  int GetDeviceType() override { return DEV_VOLUME; }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace velmora
