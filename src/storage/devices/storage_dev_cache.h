// Read-ahead cache for the whole-device scan. A reader thread walks the wrapped device from
// sector 0 to its end in blocks of 6144 sectors (3 MiB) and keeps up to 20 of them (60 MiB)
// ready in a ring, so that device reading overlaps with the controllers' work. Unreadable
// stretches become zero-filled blocks, so a scan goes on past bad sectors.
//
// Ring protocol. The filled blocks are the `filledCount` blocks from the oldest index on; the
// reader writes only the block at the producer index, which is never one of them (it starts
// a block only while fewer than 20 are filled). A block joins the filled run when the reader
// publishes it and leaves it when the consumer releases it, both under the ring lock. Every
// walk over the ring takes the same lock and looks only at the filled run, so a walk never
// meets a block that is being refilled, whichever thread walks. The reader refills the
// buffer released last (swapping buffers between two empty slots), so a consumer that
// keeps up works in a few buffers that stay in the processor's caches.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

#include "platform/large_buffer.h"
#include "storage/devices/storage_dev.h"

namespace velmora {

inline constexpr int32_t CACHE_BLOCK_COUNT = 20;
inline constexpr int64_t CACHE_BLOCK_SECTORS = 6144;
inline constexpr int64_t CACHE_BLOCK_BYTES = CACHE_BLOCK_SECTORS * SECTOR_SIZE;  // 0x300000
inline constexpr int64_t BATCH_READ_SECTORS = 1024;                              // 512 KiB a request

struct CacheBlock {
  uint8_t* data = nullptr;  // CACHE_BLOCK_BYTES of the cache's ring memory
  int64_t firstSector = 0;
  int64_t sectorCount = 0;  // sectors the block holds; 0 when its read failed (data all zeros)
};

class StorageDevCache : public IStorageDev {
 public:
  // `device` is not owned and must outlive the cache. The reader thread starts at once.
  explicit StorageDevCache(IStorageDev* device);
  // Stops the reader, also when it waits for space because the consumer stopped early.
  ~StorageDevCache() override;
  StorageDevCache(const StorageDevCache&) = delete;
  StorageDevCache& operator=(const StorageDevCache&) = delete;

  // Served from the filled blocks when they hold every requested sector, else read from
  // the wrapped device as a whole.
  bool ReadSectors(void* buffer, int64_t start, int64_t count) override;
  int64_t GetSectorCount() override { return sectorCount_; }
  int GetDeviceType() override { return DEV_CACHE; }
  int64_t CountUnreadable(int64_t start, int64_t count) override {
    return device_ != nullptr ? device_->CountUnreadable(start, count) : 0;
  }

  // Consumer side: blocks are taken strictly in ring order by one consumer thread.
  int32_t GetFilledCount() const { return filledCount_.load(std::memory_order_acquire); }
  // The block the consumer takes next; meaningful only while GetFilledCount() >= 1.
  const CacheBlock& GetOldestBlock() const;
  // Hands the oldest block back to the reader. Does nothing when no block is filled.
  void ReleaseOldestBlock();
  // Waits until a block is filled (true) or the reader has ended with none left (false).
  bool WaitForFilledBlock() { return WaitForFilledBlocks(1); }
  // Waits until `count` blocks are filled (true) or the reader has ended with fewer (false).
  bool WaitForFilledBlocks(int32_t count);
  // The bytes of sectors [first, first + count) straight from the filled block that starts
  // at `first`, when it holds them (a zero-filled failed block holds zeros for any count up
  // to a block); empty otherwise. Valid until that block is released.
  std::span<const uint8_t> GetChunkData(int64_t first, int64_t count) const;

  // Whether the filled blocks hold every sector of [start, start + count) as read from the
  // device (a zero-filled failed block holds none), so that ReadSectors of that range or of
  // any part of it is served from the ring while those blocks stay filled. Asks nothing of
  // the device.
  bool HoldsSectors(int64_t start, int64_t count) const;

  // The bytes of [start, start + count) where one filled block holds all of them as read
  // from the device, without copying; null otherwise. They stay valid while that block is
  // filled: the scan releases blocks only between chunks, so a measurement made during a
  // chunk may keep them to its end. Asks nothing of the device.
  const uint8_t* BorrowSectors(int64_t start, int64_t count) const;

  // Reads [start, start + count) of the wrapped device in requests of at most 1024
  // sectors, cutting the count at the device's end. On a failed request it logs, stops and
  // returns false; the sectors read before it stay in the buffer. *sectorsRead (may be
  // null) gets the number of sectors delivered.
  bool BatchReadSectors(void* buffer, int64_t start, int64_t count, int64_t* sectorsRead);

  // False when the ring could not be allocated or the reader not started; every read then
  // goes to the device and no block is ever filled.
  bool IsReady() const { return ready_; }
  // State of the reader thread, for tests and measurements.
  bool IsReaderWaitingForSpace() const;
  bool IsReaderFinished() const;
  int64_t GetProducedBlockCount() const;

 private:
  bool AllocateRing();
  void ReaderLoop();
  bool WaitForSpace();
  void TakeRecentBuffer();
  void PublishBlock();
  void FinishReader();
  bool CopyFromRing(uint8_t* out, int64_t start, int64_t count);
  template <typename Match>
  const CacheBlock* FindFilledBlock(Match match) const;
  bool ReadFromDevice(void* buffer, int64_t start, int64_t count);

  platform::LargeBuffer ring_;  // the blocks' memory, allocated with the cache
  std::array<CacheBlock, CACHE_BLOCK_COUNT> blocks_;
  std::condition_variable blockReady_;
  std::condition_variable spaceFree_;
  std::mutex deviceMutex_;        // every read of the wrapped device
  mutable std::mutex ringMutex_;  // indices, reader state, walks over the filled run
  std::atomic<int32_t> filledCount_{0};
  std::atomic<bool> stop_{false};
  int32_t oldestIndex_ = 0;
  int32_t producerIndex_ = 0;
  int32_t recentFree_ = -1;  // the slot released last, while the reader has not refilled it
  int64_t sectorCount_ = 0;
  IStorageDev* device_;
  bool ready_ = false;
  bool readerWaiting_ = false;
  bool readerFinished_ = false;
  int64_t producedBlocks_ = 0;
  std::thread reader_;
};

}  // namespace velmora
