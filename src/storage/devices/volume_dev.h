// A view that starts inside another device: sector s is the parent's sector start + s. It has
// no end of its own; the parent bounds the reads.
#pragma once

#include <cstdint>

#include "storage/devices/byte_reader.h"
#include "storage/devices/storage_dev.h"

namespace velmora {

class CVolumeDev : public IStorageDev {
 public:
  // `parent` is not owned and must outlive the view.
  CVolumeDev(IStorageDev* parent, int64_t startSector) : startSector_(startSector), parent_(parent) {}

  bool ReadSectors(void* buffer, int64_t start, int64_t count) override;
  // The parent's count minus the start; 0 when the start lies past the parent's end.
  int64_t GetSectorCount() override;
  int GetDeviceType() override { return DEV_VOLUME; }
  int64_t CountUnreadable(int64_t start, int64_t count) override {
    const auto sector = CheckedAdd(startSector_, start);
    if (parent_ == nullptr || start < 0 || startSector_ < 0 || !sector) return 0;
    return parent_->CountUnreadable(*sector, count);
  }

  int64_t GetStartSector() const { return startSector_; }

 private:
  int64_t startSector_;
  IStorageDev* parent_;
};

}  // namespace velmora
