/*
 * Builds a named lock from two layers: a timed mutex between the threads sharing an object, then
 * an flock on a per-user file between processes. Lock takes the mutex before the flock and Unlock
 * releases them in reverse. Both waits share one deadline, so time spent on the first shortens the
 * second.
 */
#include "platform/named_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace velmora::platform {

namespace {

using Clock = std::chrono::steady_clock;

// flock has no timed form: try, then sleep a little longer each round, up to 10 ms.
bool FlockUntil(int fd, Clock::time_point deadline, int* error) {
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      return true;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      *error = errno;
      return false;
    }
    auto now = Clock::now();
    if (now >= deadline) {
      *error = ETIMEDOUT;
      return false;
    }
    // The pauses run 1, 2, 4, 8, then 10 ms, each cut to the time left. The first try comes before
    // the deadline check, so a zero timeout still gets one attempt.
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(10));
  }
}

}  // namespace

NamedLock::~NamedLock() { Close(); }

std::string NamedLock::FilePath(const std::string& name) {
  // An unset, empty or relative value falls back to /tmp.
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  std::string folder = (dir != nullptr && dir[0] == '/') ? dir : "/tmp";
  return folder + "/" + name + "-" + std::to_string(getuid()) + ".lock";
}

bool NamedLock::Open(const std::string& name) {
  Close();
  std::string path = FilePath(name);
  // O_NOFOLLOW: in a shared /tmp, a symlink planted under our name must not be followed.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    return false;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

void NamedLock::Close() {
  if (held_) {
    Unlock();
  }
  if (fd_ >= 0) {
    close(fd_);  // also drops an flock still held
    fd_ = -1;
  }
}

bool NamedLock::Lock(int32_t timeoutMs) {
  if (fd_ < 0) {
    lastError_ = EBADF;
    return false;
  }
  auto deadline = Clock::now() + std::chrono::milliseconds(std::max<int32_t>(timeoutMs, 0));
  if (!threads_.try_lock_until(deadline)) {
    lastError_ = ETIMEDOUT;
    return false;
  }
  int error = 0;
  if (!FlockUntil(fd_, deadline, &error)) {
    // The mutex must be given back here, or later Lock calls on this object would time out.
    threads_.unlock();
    lastError_ = error;
    return false;
  }
  held_ = true;
  return true;
}

void NamedLock::Unlock() {
  if (!held_) {
    return;
  }
  // Both steps come before the mutex is released: a waiting thread shares this descriptor, and a
  // late LOCK_UN would drop the flock it had just taken.
  held_ = false;
  flock(fd_, LOCK_UN);
  threads_.unlock();
}

}  // namespace velmora::platform
