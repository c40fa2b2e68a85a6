// A run of controllers that examine one chunk one after another, and the thread that runs a
// group beside the scan's worker. The whole-device scan splits its controllers in two such
// groups: the file-system controllers stay on the worker, and the RAW controller (which costs
// the most) works on the same chunk on a second thread. The two share nothing while the
// chunks pass: the cache serves both under its lock, and the file-system controllers read
// the carved records only after the pass, in GetFoundPartitions.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "scan/file_system_search_controller.h"
#include "scan/search_statistics.h"

namespace velmora {

// Hands the chunk to each controller of `group` in order. A controller that throws loses the
// chunk for itself and the controllers after it in the group; false then.
bool SearchChunkInGroup(const std::vector<IFileSystemSearchController*>& group, uint64_t firstSector,
                        uint64_t sectorCount, SearchStatistics* stats);

// Runs its group's SearchChunk on a thread of its own, chunk after chunk in the order they
// are handed over, or, when the thread is not started, on the caller's thread when a chunk is
// collected. Chunks may be handed over before the earlier ones are collected, so the group
// can fall behind the driver by a few chunks and catch up on cheaper ones. Either way the
// group sees the statistics it was handed with the chunk, and what it adds to them is added
// to the driver's record when the chunk is collected: the totals after every chunk are those
// of running the groups one after the other, and a serial run and a parallel one give the
// same figures. Controllers of such a group only add to counters (that the others may add to
// as well).
class ControllerGroupThread {
 public:
  explicit ControllerGroupThread(std::vector<IFileSystemSearchController*> group);
  // Lets the thread finish the chunks handed over, and ends it.
  ~ControllerGroupThread();
  ControllerGroupThread(const ControllerGroupThread&) = delete;
  ControllerGroupThread& operator=(const ControllerGroupThread&) = delete;

  // Starts the thread; false when it cannot be started, and the group then runs serially.
  bool Start();
  bool IsStarted() const { return thread_.joinable(); }
  // Hands a chunk over, after the ones handed over before; `stats` is the record the group
  // is to see for it.
  void Begin(uint64_t firstSector, uint64_t sectorCount, const SearchStatistics& stats);
  // Waits until the oldest chunk not collected yet is done (runs it now without a thread)
  // and adds what the group counted on it to `stats`. Does nothing when no chunk is pending.
  void Collect(SearchStatistics* stats);
  // Chunks handed over and not collected yet.
  size_t Pending() const;

  // Counters are unsigned and wrap, so after - before is what a group added (or took away);
  // adding it to the driver's record keeps what the other group added in the meantime.
  static void AddDifference(SearchStatistics* into, const SearchStatistics& after,
                            const SearchStatistics& before);

 private:
  struct Chunk {
    uint64_t firstSector = 0;
    uint64_t sectorCount = 0;
    SearchStatistics before;  // the record the chunk was handed over with
    SearchStatistics own;     // the group's copy, which it adds to
  };

  void Loop();

  std::vector<IFileSystemSearchController*> group_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  // Handed over and not collected, oldest first; the first `done_` of them are searched. A
  // chunk's fields belong to the thread from when it is the first not done until it is done.
  // Elements stay where they are while others are added at the back or taken from the front.
  std::deque<Chunk> chunks_;
  size_t done_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace velmora
