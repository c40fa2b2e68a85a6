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
    changed_.wait(lock, [this] { return !pending_; });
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
    firstSector_ = firstSector;
    sectorCount_ = sectorCount;
    before_ = stats;
    own_ = stats;
    pending_ = true;
  }
  changed_.notify_all();
}

void ControllerGroupThread::Collect(SearchStatistics* stats) {
  std::unique_lock lock(mutex_);
  if (!thread_.joinable() && pending_) {
    SearchOwnChunk();
    pending_ = false;
  }
  changed_.wait(lock, [this] { return !pending_; });
  AddDifference(stats, own_, before_);
}

void ControllerGroupThread::Loop() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return pending_ || stop_; });
    if (stop_) return;
    // The chunk's fields belong to this thread until pending_ is cleared: Begin is called
    // only after Collect.
    lock.unlock();
    SearchOwnChunk();
    lock.lock();
    pending_ = false;
    changed_.notify_all();
  }
}

void ControllerGroupThread::SearchOwnChunk() {
  SearchChunkInGroup(group_, firstSector_, sectorCount_, &own_);
}

// Counters are unsigned and wrap, so after - before is what the group added (or took away);
// adding it to the driver's record keeps what the other group added in the meantime.
void ControllerGroupThread::AddDifference(SearchStatistics* into, const SearchStatistics& after,
                                          const SearchStatistics& before) {
  for (int32_t i = 0; i < SEARCH_STATISTICS_COUNT; ++i)
    *into->Counter(i) += *after.Counter(i) - *before.Counter(i);
}

}  // namespace velmora
