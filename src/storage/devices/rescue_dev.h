// Reading a failing source the way a rescue copier does. Every read of the source goes
// through here. A request that fails is not given up whole: it is split down to the
// sectors that really cannot be read, and only those become zeros. A run of bad sectors is
// crossed with growing steps (a dying card can take a second or more to fail each
// sector, so trying every one of ten thousand would take hours) and then trimmed back
// from the first good sector found beyond it, so that only its edge is tried sector by
// sector. Sectors skipped that way are counted as unreadable without being tried. Every
// unreadable range is recorded, and ranges already recorded are never asked for again.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "storage/devices/storage_dev.h"
#include "storage/devices/unreadable_map.h"

namespace velmora {

// Requests to the wrapped device are at most this long.
inline constexpr int64_t RESCUE_READ_SECTORS = 1024;

class CRescueDev : public IStorageDev {
 public:
  explicit CRescueDev(std::unique_ptr<IStorageDev> device);
  // `device` is not owned and must outlive this object.
  explicit CRescueDev(IStorageDev* device);

  // True for every request inside the device: sectors that cannot be read come back as
  // zeros and are recorded. A request that leaves the device goes to the wrapped device
  // unchanged (and fails there).
  bool ReadSectors(void* buffer, int64_t start, int64_t count) override;
  int64_t GetSectorCount() override { return sectorCount_; }
  int GetDeviceType() override { return device_->GetDeviceType(); }
  int64_t CountUnreadable(int64_t start, int64_t count) override { return unreadable_.Count(start, count); }

  const CUnreadableMap& Unreadable() const { return unreadable_; }
  // Records sectors known from elsewhere to be unreadable (the bad blocks of a ddrescue map
  // of the source): they are never asked for and read as zeros.
  void MarkUnreadable(int64_t start, int64_t count) { unreadable_.Add(start, count); }
  IStorageDev* Wrapped() const { return device_; }
  // Requests to the wrapped device that failed, for measurements.
  int64_t FailedReadCount() const { return failedReads_.load(); }

 private:
  bool ReadInner(uint8_t* base, int64_t baseSector, int64_t start, int64_t count);
  int64_t Rescue(uint8_t* base, int64_t baseSector, int64_t first, int64_t pieceEnd, int64_t end);
  int64_t TrimBack(uint8_t* base, int64_t baseSector, int64_t lastBad, int64_t good);

  std::unique_ptr<IStorageDev> owned_;
  IStorageDev* device_;
  // Asked once: a disk answers from its geometry, its length and sometimes a SCSI command,
  // far too costly for every read of a tree build's small requests.
  int64_t sectorCount_;
  CUnreadableMap unreadable_;
  std::atomic<int64_t> failedReads_{0};
};

}  // namespace velmora
