// A second thread that shares loops of independent items with the thread that owns it: the
// RAW controller measures the files a chunk holds on both, while the other core would
// otherwise wait for it. Items must not depend on each other; each is done exactly once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace velmora {

class HelperThread {
 public:
  HelperThread() = default;
  // Ends the thread.
  ~HelperThread();
  HelperThread(const HelperThread&) = delete;
  HelperThread& operator=(const HelperThread&) = delete;

  // Starts the thread if it is not running; false when it cannot be started (loops then
  // run on the caller's thread alone).
  bool Start();
  // Ends the thread; loops run on the caller's thread from then on.
  void Stop();
  bool IsRunning() const { return thread_.joinable(); }

  // Calls `work`(i) for every i below `count`, on the calling thread and the helper, and
  // returns when all calls have returned. `work` must not throw.
  void ForEach(size_t count, const std::function<void(size_t)>& work);

 private:
  void Loop();
  void TakeItems();

  std::mutex mutex_;
  std::condition_variable changed_;
  const std::function<void(size_t)>* work_ = nullptr;
  size_t count_ = 0;
  std::atomic<size_t> next_{0};
  uint64_t round_ = 0;       // which loop the helper was last given
  bool helperBusy_ = false;  // the helper is inside a loop's items
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace velmora
