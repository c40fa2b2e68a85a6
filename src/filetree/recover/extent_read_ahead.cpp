/*
 * Runs a reader thread that fills a ring of buffers with a file's pieces while the caller's thread
 * takes them in order. Two counters under one mutex describe the ring: produced minus consumed is
 * the number of slots in use, and a counter modulo the ring size picks the slot. Start must
 * succeed before Next is called, and the destructor stops and joins the thread.
 */
#include "filetree/recover/extent_read_ahead.h"

#include <system_error>
#include <utility>

#include "filetree/recover/copy_extents.h"

namespace velmora {

ExtentReadAhead::ExtentReadAhead(IStorageDev* device, ExtentWalk walk, int64_t maxSectors)
    : device_(device), walk_(std::move(walk)), slots_(EXTENT_READ_AHEAD_SLOTS) {
  for (Slot& slot : slots_) {
    slot.buffer.resize(static_cast<size_t>(maxSectors) * SECTOR_SIZE);
  }
}

bool ExtentReadAhead::Start() {
  try {
    reader_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

ExtentReadAhead::~ExtentReadAhead() {
  if (reader_.joinable()) {
    Stop();
    reader_.join();
  }
}

// The reader looks at `stop_` only between pieces, so a read in progress is finished before the
// join returns.
void ExtentReadAhead::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stop_ = true;
  freed_.notify_all();
}

void ExtentReadAhead::Run() {
  for (;;) {
    Slot* slot = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // With 8 slots the reader sleeps at 8 in use and goes on at 4.
      if (produced_ - consumed_ == slots_.size()) {
        // The ring is full: wait until the writer has taken half of it, so that one wake-up
        // refills several slots instead of one.
        readerWaiting_ = true;
        freed_.wait(lock, [this] { return stop_ || produced_ - consumed_ <= slots_.size() / 2; });
        readerWaiting_ = false;
      }
      if (stop_) {
        return;
      }
      slot = &slots_[produced_ % slots_.size()];
    }
    // The slot is the reader's alone until it is counted as produced.
    ExtentPiece piece;
    const bool more = walk_.Next(&piece);
    if (more) {
      slot->piece = piece;
      slot->damaged =
          !piece.zeros && !ReadSectorsOrZeros(device_, slot->buffer.data(), piece.sector, piece.sectors);
    }
    // Counting the piece under the mutex publishes the slot: the writer sees the buffer's contents
    // complete once it sees the new count.
    std::lock_guard<std::mutex> lock(mutex_);
    if (more) {
      ++produced_;
    } else {
      finished_ = true;
    }
    if (writerWaiting_) {
      filled_.notify_one();
    }
    if (!more) {
      return;
    }
  }
}

bool ExtentReadAhead::Next(Block* block) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The slot from the previous call is given back only now, which is why its data stays valid
  // until this call.
  if (holding_) {
    holding_ = false;
    ++consumed_;
    if (readerWaiting_ && produced_ - consumed_ <= slots_.size() / 2) {
      freed_.notify_one();
    }
  }
  if (produced_ == consumed_ && !finished_) {
    writerWaiting_ = true;
    filled_.wait(lock, [this] { return produced_ > consumed_ || finished_; });
    writerWaiting_ = false;
  }
  // Tested by count and not by `finished_`, so pieces still in the ring are delivered after the
  // walk has ended.
  if (produced_ == consumed_) {
    return false;
  }
  holding_ = true;
  const Slot& slot = slots_[consumed_ % slots_.size()];
  block->piece = slot.piece;
  block->data = slot.piece.zeros ? nullptr : slot.buffer.data();
  block->damaged = slot.damaged;
  return true;
}

}  // namespace velmora
