// A lock shared by the processes of one user under a name, with a bounded wait.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace velmora::platform {

// The lock is an flock on "$XDG_RUNTIME_DIR/NAME-UID.lock" (/tmp when the variable is not
// set). The kernel drops an flock when its holder dies, so a crashed process never leaves
// the lock taken, as a semaphore would. flock excludes other open files, not other threads
// sharing this one, so threads of this process are serialised by an inner mutex first.
class NamedLock {
 public:
  NamedLock() = default;
  ~NamedLock();
  NamedLock(const NamedLock&) = delete;
  NamedLock& operator=(const NamedLock&) = delete;

  // Opens (creating when missing) the lock file. A file owned by another user, or
  // anything but a regular file, is refused.
  bool Open(const std::string& name);
  // Releases the lock if this object holds it, then closes the file.
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

  // Waits at most `timeoutMs` milliseconds; true when the lock is now held.
  bool Lock(int32_t timeoutMs);
  void Unlock();

  // The errno of the last failed Lock (ETIMEDOUT after a wait that ran out).
  int LastError() const { return lastError_; }

  static std::string FilePath(const std::string& name);

 private:
  int fd_ = -1;
  int lastError_ = 0;
  bool held_ = false;  // only touched by the thread that holds threads_
  std::timed_mutex threads_;
};

}  // namespace velmora::platform
