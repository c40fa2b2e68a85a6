// A bounded window onto a parent device: the partition's sector s is the parent's sector
// start + s, and no read may leave the window. A redirect device, when set, answers every
// read and the size instead (an unlocked encrypted partition is read through its decrypted
// mapping, which already starts at the partition's first sector).
#pragma once

#include <cstdint>
#include <memory>

#include "storage/devices/storage_dev.h"

namespace velmora {

class CPartitionDevice : public IStorageDev {
 public:
  // `parent` is not owned and must outlive the partition device.
  CPartitionDevice(IStorageDev* parent, int64_t startSector, int64_t sectorCount)
      : parent_(parent), startSector_(startSector), sectorCount_(sectorCount) {}

  // A read must lie wholly inside the window, else it fails without reading.
  bool ReadSectors(void* buffer, int64_t start, int64_t count) override;
  int64_t GetSectorCount() override;
  int GetDeviceType() override { return DEV_PARTITION; }
  int64_t CountUnreadable(int64_t start, int64_t count) override;

  IStorageDev* GetParent() const { return parent_; }
  int64_t GetStartSector() const { return startSector_; }

  // Owned; set by the drive list after construction.
  std::unique_ptr<IStorageDev> redirectDevice;

 private:
  IStorageDev* parent_;
  int64_t startSector_;
  int64_t sectorCount_;
};

}  // namespace velmora
