/*
 * Searches queued chunks with a group of controllers, on a second thread or inside Collect. Begin
 * queues a chunk with two copies of the statistics, the group counts on one, and Collect adds the
 * difference to the caller's record and drops the chunk. Queue, done count and stop flag share one
 * mutex.
 */
#include "scan/controller_group.h"

#include <exception>
#include <system_error>
#include <utility>

#include "log/log.h"

namespace velmora {

bool SearchChunkInGroup(const std::vector<IFileSystemSearchController*>& group, uint64_t firstSector,
                        uint64_t sectorCount, SearchStatistics* stats) {
  for (auto* controller : group) {
    try {
      // The returned bool is ignored, so only an exception ends the group's turn; counts added
      // before it stay in the statistics.
      controller->SearchChunk(firstSector, sectorCount, stats);
    } catch (const std::exception& e) {
      LogA2("scan: chunk at sector %llu abandoned: %s", static_cast<unsigned long long>(firstSector),
            e.what());
      return false;
    } catch (...) {
      LogA2("scan: chunk at sector %llu abandoned", static_cast<unsigned long long>(firstSector));
      return false;
    }
  }
  return true;
}

ControllerGroupThread::ControllerGroupThread(std::vector<IFileSystemSearchController*> group)
    : group_(std::move(group)) {}

ControllerGroupThread::~ControllerGroupThread() {
  if (!thread_.joinable()) return;
  {
    std::unique_lock lock(mutex_);
    // Chunks searched but never collected are dropped here together with their counts.
    changed_.wait(lock, [this] { return done_ == chunks_.size(); });
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

bool ControllerGroupThread::Start() {
  try {
    thread_ = std::thread(&ControllerGroupThread::Loop, this);
  } catch (const std::system_error& e) {
    LogA2("scan: cannot start the second scan thread: %s", e.what());
    return false;
  }
  return true;
}

void ControllerGroupThread::Begin(uint64_t firstSector, uint64_t sectorCount, const SearchStatistics& stats) {
  {
    std::lock_guard lock(mutex_);
    chunks_.push_back(Chunk{firstSector, sectorCount, stats, stats});
  }
  changed_.notify_all();
}

void ControllerGroupThread::Collect(SearchStatistics* stats) {
  std::unique_lock lock(mutex_);
  if (chunks_.empty()) return;
  // Without a thread the oldest chunk is searched here, and setting the done count to 1 lets the
  // wait below pass at once.
  if (!thread_.joinable() && done_ == 0) {
    Chunk& chunk = chunks_.front();
    SearchChunkInGroup(group_, chunk.firstSector, chunk.sectorCount, &chunk.own);
    done_ = 1;
  }
  changed_.wait(lock, [this] { return done_ > 0; });
  const Chunk& chunk = chunks_.front();
  AddDifference(stats, chunk.own, chunk.before);
  chunks_.pop_front();
  --done_;
}

size_t ControllerGroupThread::Pending() const {
  std::lock_guard lock(mutex_);
  return chunks_.size();
}

void ControllerGroupThread::Loop() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return done_ < chunks_.size() || stop_; });
    if (done_ == chunks_.size()) return;  // stopped with nothing left
    Chunk& chunk = chunks_[done_];
    // Searching unlocked lets Begin and Collect go on meanwhile. Collect lowers the queue and the
    // done count together, so the index still fits: with 3 queued and 1 done, it leaves 2 and 0,
    // and this chunk then makes 1 done.
    lock.unlock();
    SearchChunkInGroup(group_, chunk.firstSector, chunk.sectorCount, &chunk.own);
    lock.lock();
    ++done_;
    changed_.notify_all();
  }
}

void ControllerGroupThread::AddDifference(SearchStatistics* into, const SearchStatistics& after,
                                          const SearchStatistics& before) {
  for (int32_t i = 0; i < SEARCH_STATISTICS_COUNT; ++i)
    *into->Counter(i) += *after.Counter(i) - *before.Counter(i);
}

}  // namespace velmora
