// A save worker's reads, made ahead in one turn at the device: the reads that the copies of
// the next few small files will make are made first, back to back and in the order the copies
// will make them, and kept; the copies are then served from memory with the same bytes and
// the same answers, while another worker has the device. A source that seeks (a disk, a card
// reader) so sees one run of reads per turn instead of reads of two workers taking turns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "storage/devices/storage_dev.h"

namespace velmora {

class CPrereadDev : public IStorageDev {
 public:
  // `device` is shared with other workers; every read of it, here and by them, holds
  // `deviceLock`.
  CPrereadDev(IStorageDev* device, std::mutex* deviceLock);

  // With the lock held: reads `count` sectors from `start` from the device and keeps them
  // with the read's answer and, after a read that succeeded, the device's count of
  // unreadable sectors in the range (what a copy asks right after its read).
  void Preread(int64_t start, int64_t count);
  // Forgets what was read ahead.
  void Clear();
  // Bytes kept.
  size_t Bytes() const { return data_.size(); }

  // A request that was read ahead is answered from memory; any other goes to the device
  // under the lock.
  bool ReadSectors(void* buffer, int64_t start, int64_t count) override;
  // The device's size, read once.
  int64_t GetSectorCount() override { return sectorCount_; }
  int GetDeviceType() override;
  int64_t CountUnreadable(int64_t start, int64_t count) override;

 private:
  struct Request {
    int64_t start = 0;
    int64_t count = 0;
    size_t offset = 0;  // of its bytes in data_
    bool ok = false;
    int64_t unreadable = 0;
  };

  // The kept request for (start, count) at or after the cursor, which then moves past it:
  // copies ask in the order of the reads, so this is almost always the one at the cursor.
  const Request* Take(int64_t start, int64_t count);

  IStorageDev* device_;
  std::mutex* deviceLock_;
  int64_t sectorCount_ = 0;
  std::vector<Request> requests_;
  std::vector<uint8_t> data_;
  size_t cursor_ = 0;
  // The request last served, whose unreadable count the copy asks for next.
  const Request* last_ = nullptr;
};

}  // namespace velmora
