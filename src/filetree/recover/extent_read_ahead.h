// Reading a file's next pieces from the device while the previous ones are written: a
// reader thread walks the extents and fills a small ring of buffers ahead of the writer,
// which takes them in order. The device is read by the reader thread alone for as long as
// this object lives, and every piece is read exactly as the plain copy reads it (the same
// requests, unreadable sectors as zeros), so the written bytes are the same.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "filetree/recover/extent_walk.h"
#include "storage/devices/storage_dev.h"

namespace velmora {

// Buffers in the ring: how far the reader may run ahead of the writer.
inline constexpr size_t EXTENT_READ_AHEAD_SLOTS = 8;

class ExtentReadAhead {
 public:
  // One piece as the writer gets it.
  struct Block {
    ExtentPiece piece;
    const uint8_t* data = nullptr;  // the piece's bytes; null for zeros
    bool damaged = false;           // some sectors could not be read and are zeros
  };

  // The reader of `walk`, which it takes over. Each read is at most `maxSectors`.
  ExtentReadAhead(IStorageDev* device, ExtentWalk walk, int64_t maxSectors);
  // Stops the reader, when it runs, and waits for it.
  ~ExtentReadAhead();
  // Starts the reader thread. False when no thread can be had; nothing has been read then.
  bool Start();
  ExtentReadAhead(const ExtentReadAhead&) = delete;
  ExtentReadAhead& operator=(const ExtentReadAhead&) = delete;

  // Waits for the next piece in order (the reader must have been started). False when the
  // walk is done. The block's data stays valid until the next call of Next.
  bool Next(Block* block);

 private:
  struct Slot {
    std::vector<uint8_t> buffer;
    ExtentPiece piece;
    bool damaged = false;
  };

  void Run();
  void Stop();

  IStorageDev* device_;
  ExtentWalk walk_;
  std::vector<Slot> slots_;
  std::mutex mutex_;
  std::condition_variable filled_;  // the reader filled a slot or finished
  std::condition_variable freed_;   // the writer gave a slot back, or asks the reader to stop
  uint64_t produced_ = 0;           // pieces the reader has finished
  uint64_t consumed_ = 0;           // pieces the writer has given back
  bool holding_ = false;            // the writer holds the slot of piece `consumed_`
  bool finished_ = false;           // the walk is done
  bool stop_ = false;
  // Who sleeps: each side wakes the other only when it waits, which saves a system call
  // per piece while both keep up.
  bool readerWaiting_ = false;
  bool writerWaiting_ = false;
  std::thread reader_;
};

}  // namespace velmora
