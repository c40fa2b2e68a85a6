/*
 * A background thread copies the device front to back into a ring of blocks, and callers are
 * served from the filled blocks by copy or by pointer, with a direct device read as the fallback.
 * ringMutex_ covers the indices and reader state, deviceMutex_ each device request, and no method
 * holds both, so a slow read never blocks a walk over the ring. The reader fills a slot without
 * the ring lock, then publishes it under that lock, which is what makes the block's data and
 * fields visible to the others.
 */
#include "storage/devices/storage_dev_cache.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <limits>
#include <system_error>
#include <utility>

#include "log/log.h"
#include "storage/devices/byte_reader.h"

namespace velmora {

namespace {

int32_t NextIndex(int32_t index) { return index + 1 == CACHE_BLOCK_COUNT ? 0 : index + 1; }

size_t Bytes(int64_t sectors) { return static_cast<size_t>(sectors) * static_cast<size_t>(SECTOR_SIZE); }

}  // namespace

StorageDevCache::StorageDevCache(IStorageDev* device) : device_(device) {
  sectorCount_ = device_ ? std::max<int64_t>(0, device_->GetSectorCount()) : 0;
  if (!AllocateRing()) {
    LogA1("storage cache: cannot allocate %d blocks", CACHE_BLOCK_COUNT);
    // With no thread to end the wait, this flag makes WaitForFilledBlocks return false instead of
    // sleeping forever.
    readerFinished_ = true;
    return;
  }
  try {
    reader_ = std::thread(&StorageDevCache::ReaderLoop, this);
    ready_ = true;
  } catch (const std::system_error& e) {
    LogA1("storage cache: cannot start the reader thread: %s", e.what());
    readerFinished_ = true;
  }
}

StorageDevCache::~StorageDevCache() {
  {
    // Under the lock, so a reader that is about to wait for space sees the flag.
    std::lock_guard lock(ringMutex_);
    stop_.store(true);
  }
  spaceFree_.notify_all();
  // The reader checks stop_ only between blocks, so the join can last as long as the block being
  // read. It must come before the ring memory is freed.
  if (reader_.joinable()) reader_.join();
  blockReady_.notify_all();
}

bool StorageDevCache::AllocateRing() {
  ring_ = platform::AllocateLargeBuffer(static_cast<size_t>(CACHE_BLOCK_COUNT) * CACHE_BLOCK_BYTES);
  if (!ring_) return false;
  // These are only the starting positions: TakeRecentBuffer swaps the pointers later, so slot i
  // need not keep slice i.
  for (size_t i = 0; i < blocks_.size(); ++i) blocks_[i].data = ring_.get() + i * CACHE_BLOCK_BYTES;
  return true;
}

void StorageDevCache::ReaderLoop() {
  int64_t s = 0;
  while (s < sectorCount_ && WaitForSpace()) {
    CacheBlock& block = blocks_[producerIndex_];
    int64_t read = 0;
    // One failed request voids the whole block, including the pieces that arrived before it. With
    // sectorCount 0 the block matches no copy or borrow, so ReadSectors asks the device again for
    // those sectors.
    if (!BatchReadSectors(block.data, s, CACHE_BLOCK_SECTORS, &read)) {
      std::memset(block.data, 0, Bytes(CACHE_BLOCK_SECTORS));
      read = 0;
    }
    block.firstSector = s;
    block.sectorCount = read;
    PublishBlock();
    // On a device of 10000 sectors the blocks start at 0 and 6144; at 6144 the remaining 3856 fit
    // in one block, so the loop ends with a block of sectorCount 3856.
    if (sectorCount_ - s <= CACHE_BLOCK_SECTORS) break;
    s += CACHE_BLOCK_SECTORS;
  }
  FinishReader();
}

// True when the block at the producer index may be filled, false when the cache stops.
bool StorageDevCache::WaitForSpace() {
  std::unique_lock lock(ringMutex_);
  readerWaiting_ = true;
  // The stop flag is part of the condition because a consumer that has quit releases nothing more,
  // and a full ring would hold the reader here.
  spaceFree_.wait(lock, [this] { return stop_.load() || filledCount_.load() < CACHE_BLOCK_COUNT; });
  readerWaiting_ = false;
  if (stop_.load()) return false;
  TakeRecentBuffer();
  return true;
}

// Both slots are outside the filled run (a released slot stays empty until the reader
// reaches it, and then recentFree_ is spent), so no walk can see the buffers move. The
// buffer the consumer has just read is still in the processor's caches: refilling it
// instead of cycling through all 60 MiB of the ring saves most of the copy's cost.
void StorageDevCache::TakeRecentBuffer() {
  // If slot 4 was released last and the producer stands at 7, slot 7 gets the buffer of slot 4.
  // When both are the same slot the buffer is already in place.
  if (recentFree_ >= 0 && recentFree_ != producerIndex_) {
    std::swap(blocks_[static_cast<size_t>(recentFree_)].data,
              blocks_[static_cast<size_t>(producerIndex_)].data);
  }
  recentFree_ = -1;
}

void StorageDevCache::PublishBlock() {
  {
    std::lock_guard lock(ringMutex_);
    // Index and count move under one lock, so the filled run always ends just before the producer
    // index.
    producerIndex_ = NextIndex(producerIndex_);
    filledCount_.fetch_add(1, std::memory_order_acq_rel);
    ++producedBlocks_;
  }
  blockReady_.notify_all();
}

void StorageDevCache::FinishReader() {
  {
    std::lock_guard lock(ringMutex_);
    readerFinished_ = true;
  }
  blockReady_.notify_all();
}

// The lock covers only the index lookup; the reference stays usable because the reader does not
// touch the slot until the consumer releases it.
const CacheBlock& StorageDevCache::GetOldestBlock() const {
  std::lock_guard lock(ringMutex_);
  return blocks_[oldestIndex_];
}

void StorageDevCache::ReleaseOldestBlock() {
  {
    std::lock_guard lock(ringMutex_);
    // Without this check the oldest index would pass the producer index and the count would go
    // negative.
    if (filledCount_.load() == 0) return;
    recentFree_ = oldestIndex_;
    oldestIndex_ = NextIndex(oldestIndex_);
    filledCount_.fetch_sub(1, std::memory_order_acq_rel);
  }
  spaceFree_.notify_all();
}

bool StorageDevCache::WaitForFilledBlocks(int32_t count) {
  std::unique_lock lock(ringMutex_);
  // A count above CACHE_BLOCK_COUNT cannot be met, since the reader pauses when that many blocks
  // are filled.
  blockReady_.wait(lock, [&] { return filledCount_.load() >= count || readerFinished_ || stop_.load(); });
  return filledCount_.load() >= count;
}

// The first filled block, oldest first, that `match` accepts; the caller holds the ring lock.
template <typename Match>
const CacheBlock* StorageDevCache::FindFilledBlock(Match match) const {
  // The walk goes by count, not by comparing indices: the oldest and producer indices are equal
  // both when the ring is empty and when it is full.
  const int32_t filled = filledCount_.load();
  int32_t index = oldestIndex_;
  for (int32_t looked = 1; looked <= filled; ++looked, index = NextIndex(index)) {
    if (match(blocks_[index])) return &blocks_[index];
  }
  return nullptr;
}

std::span<const uint8_t> StorageDevCache::GetChunkData(int64_t first, int64_t count) const {
  std::lock_guard lock(ringMutex_);
  if (count <= 0) return {};
  const CacheBlock* block = FindFilledBlock([&](const CacheBlock& b) { return b.firstSector == first; });
  if (block == nullptr) return {};
  // A good block that holds 3856 sectors refuses a request for 4000, as the rest of its buffer is
  // stale.
  const int64_t held = block->sectorCount == 0 ? CACHE_BLOCK_SECTORS : block->sectorCount;
  if (count > held) return {};
  return {block->data, Bytes(count)};
}

bool StorageDevCache::BatchReadSectors(void* buffer, int64_t start, int64_t count, int64_t* sectorsRead) {
  if (sectorsRead) *sectorsRead = 0;
  if (start < 0 || (buffer == nullptr && count > 0)) return false;
  // On a device of 10000 sectors, start 9000 and count 2000 become 1000 sectors. A start past the
  // end gives 0, which succeeds without touching the device.
  count = std::min(count, sectorCount_ - std::min(start, sectorCount_));
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const int64_t piece = std::min(BATCH_READ_SECTORS, count - done);
    bool ok;
    {
      // Locking per request lets a ReadSectors call that missed the ring get in between two pieces
      // of a block.
      std::lock_guard lock(deviceMutex_);
      ok = device_->ReadSectors(out + Bytes(done), start + done, piece);
    }
    if (!ok) {
      LogA3("batch_read_sector start %" PRId64 ", count: %" PRId64, start + done, piece);
      return false;
    }
    done += piece;
    if (sectorsRead) *sectorsRead = done;
  }
  return true;
}

bool StorageDevCache::ReadSectors(void* buffer, int64_t start, int64_t count) {
  if (start < 0 || count < 0 || !CheckedAdd(start, count)) return false;
  if (count == 0) return true;
  if (buffer == nullptr) return false;
  // A partial copy may already be in the buffer; the fallback reads the full range over it.
  if (CopyFromRing(static_cast<uint8_t*>(buffer), start, count)) return true;
  return ReadFromDevice(buffer, start, count);
}

// Copies the parts of the request that the filled blocks hold; true once all of it is in.
bool StorageDevCache::CopyFromRing(uint8_t* out, int64_t start, int64_t count) {
  std::lock_guard lock(ringMutex_);
  const int32_t filled = filledCount_.load();
  const int64_t end = start + count;
  int64_t total = 0;
  int32_t index = oldestIndex_;
  for (int32_t looked = 1; looked <= filled; ++looked, index = NextIndex(index)) {
    if (looked > CACHE_BLOCK_COUNT) LogA3("ni(%d) > c_block_count", looked);
    const CacheBlock& block = blocks_[index];
    // A request for 300 sectors from 6000 takes 144 from the block at 0 and 156 from the block at
    // 6144. Blocks never overlap, so total counts no sector twice.
    const int64_t low = std::max(start, block.firstSector);
    const int64_t high = std::min(end, block.firstSector + block.sectorCount);
    if (low >= high) continue;
    std::memcpy(out + Bytes(low - start), block.data + Bytes(low - block.firstSector), Bytes(high - low));
    total += high - low;
    if (total >= count) return true;
  }
  return false;
}

// The filled run lies in device order, so one pass that extends the covered prefix is enough.
bool StorageDevCache::HoldsSectors(int64_t start, int64_t count) const {
  if (start < 0 || count <= 0 || !CheckedAdd(start, count)) return false;
  std::lock_guard lock(ringMutex_);
  const int32_t filled = filledCount_.load();
  const int64_t end = start + count;
  int64_t covered = start;  // sectors before this one are known to be held
  int32_t index = oldestIndex_;
  for (int32_t looked = 1; looked <= filled && covered < end; ++looked, index = NextIndex(index)) {
    const CacheBlock& block = blocks_[index];
    if (block.sectorCount <= 0) continue;
    // A failed block leaves covered where it is, and no later block contains that sector, so the
    // result is false.
    if (block.firstSector <= covered && covered < block.firstSector + block.sectorCount) {
      covered = block.firstSector + block.sectorCount;
    }
  }
  return covered >= end;
}

const uint8_t* StorageDevCache::BorrowSectors(int64_t start, int64_t count) const {
  if (start < 0 || count <= 0 || !CheckedAdd(start, count)) return nullptr;
  std::lock_guard lock(ringMutex_);
  // A range that crosses a block border gives null even if HoldsSectors accepts it, because
  // neighbouring blocks need not be adjacent in memory.
  const CacheBlock* block = FindFilledBlock([&](const CacheBlock& b) {
    return b.firstSector <= start && start + count <= b.firstSector + b.sectorCount;
  });
  return block == nullptr ? nullptr : block->data + Bytes(start - block->firstSector);
}

bool StorageDevCache::ReadFromDevice(void* buffer, int64_t start, int64_t count) {
  std::lock_guard lock(deviceMutex_);
  return device_ != nullptr && device_->ReadSectors(buffer, start, count);
}

bool StorageDevCache::IsReaderWaitingForSpace() const {
  std::lock_guard lock(ringMutex_);
  return readerWaiting_;
}

bool StorageDevCache::IsReaderFinished() const {
  std::lock_guard lock(ringMutex_);
  return readerFinished_;
}

int64_t StorageDevCache::GetProducedBlockCount() const {
  std::lock_guard lock(ringMutex_);
  return producedBlocks_;
}

}  // namespace velmora
