// A run of controllers that examine one chunk one after another, and the thread that runs a
// group beside the scan's worker. The whole-device scan splits its controllers in two such
// groups: the file-system controllers stay on the worker, and the RAW controller (which costs
// the most) works on the same chunk on a second thread. The two share nothing while the
// chunks pass: the cache serves both under its lock, and the file-system controllers read
// the carved records only after the pass, in GetFoundPartitions.
#pragma once

#include <condition_variable>
#include <cstdint>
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

// Runs its group's SearchChunk on a thread of its own, one chunk at a time, or, when the
// thread is not started, on the caller's thread when the chunk is collected. Either way the
// group sees the statistics as they stood when the chunk was handed over, and what it adds
// to them is added to the driver's record when the chunk is collected: the totals after
// every chunk are those of running the groups one after the other, and a serial run and a
// parallel one give the same figures. Controllers of such a group only add to counters
// (that the others may add to as well).
class ControllerGroupThread {
 public:
  explicit ControllerGroupThread(std::vector<IFileSystemSearchController*> group);
  // Collects a chunk still running and ends the thread.
  ~ControllerGroupThread();
  ControllerGroupThread(const ControllerGroupThread&) = delete;
  ControllerGroupThread& operator=(const ControllerGroupThread&) = delete;

  // Starts the thread; false when it cannot be started, and the group then runs serially.
  bool Start();
  // Hands a chunk over; `stats` is the driver's record as the group is to see it.
  void Begin(uint64_t firstSector, uint64_t sectorCount, const SearchStatistics& stats);
  // Waits until the chunk handed over is done (runs it now without a thread) and adds what
  // the group counted to `stats`.
  void Collect(SearchStatistics* stats);

 private:
  void Loop();
  void SearchOwnChunk();
  static void AddDifference(SearchStatistics* into, const SearchStatistics& after,
                            const SearchStatistics& before);

  std::vector<IFileSystemSearchController*> group_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool pending_ = false;  // a chunk was handed over and is not done yet
  bool stop_ = false;
  uint64_t firstSector_ = 0;
  uint64_t sectorCount_ = 0;
  SearchStatistics before_;  // the driver's record when the chunk was handed over
  SearchStatistics own_;     // the group's copy, which it adds to
  std::thread thread_;
};

}  // namespace velmora
