/*
 * Splits a loop between the calling thread and one helper. ForEach publishes the loop under the
 * mutex and wakes the helper, both draw indexes from one atomic counter, and the caller then waits
 * for the helper.
 */
#include "scan/helper_thread.h"

#include <system_error>

#include "log/log.h"

namespace velmora {

HelperThread::~HelperThread() { Stop(); }

bool HelperThread::Start() {
  if (thread_.joinable()) return true;
  stop_ = false;
  try {
    thread_ = std::thread(&HelperThread::Loop, this);
  } catch (const std::system_error& e) {
    LogA2("scan: cannot start a helper thread: %s", e.what());
    return false;
  }
  return true;
}

void HelperThread::Stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void HelperThread::ForEach(size_t count, const std::function<void(size_t)>& work) {
  if (count == 0) return;
  if (count == 1 || !thread_.joinable()) {
    for (size_t i = 0; i < count; ++i) work(i);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    work_ = &work;
    count_ = count;
    next_.store(0);
    ++round_;
    // Set here and not by the helper, so the wait below cannot pass before a slowly waking helper
    // has looked at this loop and let go of the work pointer.
    helperBusy_ = true;
  }
  changed_.notify_all();
  TakeItems();
  // Every item is taken; wait until the helper has finished the ones it took.
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !helperBusy_; });
  work_ = nullptr;
}

void HelperThread::TakeItems() {
  const auto& work = *work_;
  // With 3 items the threads draw 0, 1 and 2 between them; drawing 3 or 4 ends each one's loop.
  for (size_t i = next_.fetch_add(1); i < count_; i = next_.fetch_add(1)) work(i);
}

void HelperThread::Loop() {
  uint64_t seen = 0;
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [&] { return stop_ || round_ != seen; });
    if (stop_) return;
    seen = round_;
    lock.unlock();
    TakeItems();
    lock.lock();
    helperBusy_ = false;
    changed_.notify_all();
  }
}

}  // namespace velmora
