// In-memory sector devices for tests: a plain one, which can be cut short, and one whose
// reads fail or come back short in chosen sector ranges (and which can report them as known
// unreadable), so bad sectors, short reads and cut sources are tested without hardware.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "storage/devices/storage_dev.h"

namespace velmora::test {

class MemoryDev : public IStorageDev {
 public:
  explicit MemoryDev(int64_t sectors, int type = DEV_DISK)
      : data_(static_cast<size_t>(sectors * SECTOR_SIZE)), type_(type) {}
  explicit MemoryDev(std::vector<uint8_t> bytes, int type = DEV_DISK) : data_(std::move(bytes)), type_(type) {
    data_.resize((data_.size() + SECTOR_SIZE - 1) / SECTOR_SIZE * SECTOR_SIZE);
  }

  bool ReadSectors(void* buffer, int64_t start, int64_t count) override {
    ++reads_;
    if (start < 0 || count < 0 || start > GetSectorCount() || count > GetSectorCount() - start) return false;
    std::memcpy(buffer, data_.data() + start * SECTOR_SIZE, static_cast<size_t>(count * SECTOR_SIZE));
    return true;
  }
  int64_t GetSectorCount() override {
    const int64_t held = static_cast<int64_t>(data_.size()) / SECTOR_SIZE;
    return cutAt_ >= 0 && cutAt_ < held ? cutAt_ : held;
  }
  int GetDeviceType() override { return type_; }

  uint8_t* Sector(int64_t s) { return data_.data() + s * SECTOR_SIZE; }
  std::vector<uint8_t>& Bytes() { return data_; }
  int64_t ReadCount() const { return reads_; }
  // A source cut short, as a copy that stopped: the device ends after `sectors`; the bytes
  // past it stay in Bytes() but can no longer be read.
  void CutAt(int64_t sectors) { cutAt_ = sectors; }

 private:
  std::vector<uint8_t> data_;
  int type_;
  int64_t cutAt_ = -1;
  std::atomic<int64_t> reads_{0};
};

// Fails every read that touches a sector in one of its bad ranges ([first, first + count)).
// The sectors before the first bad one are delivered, as a real device delivers a partial
// transfer.
class FaultyDev : public MemoryDev {
 public:
  FaultyDev(int64_t sectors, int64_t badFirst, int64_t badCount) : MemoryDev(sectors) {
    bad_.push_back({badFirst, badCount});
  }
  FaultyDev(int64_t sectors, std::vector<std::pair<int64_t, int64_t>> bad)
      : MemoryDev(sectors), bad_(std::move(bad)) {}

  bool ReadSectors(void* buffer, int64_t start, int64_t count) override {
    int64_t firstBad = -1;
    for (const auto& [badFirst, badCount] : bad_) {
      if (start < badFirst + badCount && start + count > badFirst) {
        const int64_t at = std::max(start, badFirst);
        if (firstBad < 0 || at < firstBad) firstBad = at;
      }
    }
    if (firstBad >= 0) {
      if (firstBad > start) MemoryDev::ReadSectors(buffer, start, firstBad - start);
      ++failures_;
      return false;
    }
    return MemoryDev::ReadSectors(buffer, start, count);
  }
  int64_t FailureCount() const { return failures_; }

  // With `on`, CountUnreadable counts the bad sectors of the range, as the rescue reader
  // reports the sectors it found unreadable; without, they only fail when read.
  void ReportUnreadable(bool on) { reportUnreadable_ = on; }
  int64_t CountUnreadable(int64_t start, int64_t count) override {
    if (!reportUnreadable_) return MemoryDev::CountUnreadable(start, count);
    int64_t unreadable = 0;
    for (const auto& [badFirst, badCount] : bad_) {
      const int64_t from = std::max(start, badFirst);
      const int64_t to = std::min(start + count, badFirst + badCount);
      if (to > from) unreadable += to - from;
    }
    return unreadable;
  }

 private:
  std::vector<std::pair<int64_t, int64_t>> bad_;
  bool reportUnreadable_ = false;
  std::atomic<int64_t> failures_{0};
};

}  // namespace velmora::test
