// A window of sectors around one proposal of the lost-partition search, read from the disk
// in one request and served from memory. The checkers look at the proposal, the sector
// before it (an NTFS backup) and the backup boot sectors a few sectors after it (FAT32 at
// +6, exFAT at +12): one read instead of one per sector keeps the search quick on disks
// where every request costs a round trip. Reads outside the window go to the disk.
#pragma once

#include <cstdint>
#include <vector>

#include "storage/devices/storage_dev.h"

namespace velmora {

class CProbeWindowDev : public IStorageDev {
 public:
  // `inner` is not owned.
  explicit CProbeWindowDev(IStorageDev* inner);

  // Reads [first, first + count), cut to the disk. When the read fails the window stays
  // empty, so each sector is then read (and fails) on its own.
  void Load(int64_t first, int64_t count);

  bool ReadSectors(void* buffer, int64_t start, int64_t count) override;
  int64_t GetSectorCount() override { return sectorCount_; }
  int GetDeviceType() override { return inner_->GetDeviceType(); }

 private:
  IStorageDev* inner_;
  int64_t sectorCount_;
  int64_t first_ = 0;
  int64_t count_ = 0;  // 0: nothing held
  std::vector<uint8_t> bytes_;
};

}  // namespace velmora
