/*
 * Wraps one write descriptor, which Close resets to -1 so that closing twice, or destroying a
 * closed object, does nothing. A reopen closes the earlier file first. Write makes a single
 * attempt and reports a short one as failure, whereas WriteAllTo keeps going, and debug output
 * takes that second route.
 */
#include "platform/append_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace velmora::platform {

AppendFile::~AppendFile() { Close(); }

bool AppendFile::Open(const std::string& path, bool replace) {
  Close();
  int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (replace ? O_TRUNC : 0);
  fd_ = open(path.c_str(), flags, 0644);
  return fd_ >= 0;
}

void AppendFile::Close() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
}

bool AppendFile::Write(const void* bytes, size_t count) {
  if (fd_ < 0) {
    return false;
  }
  ssize_t written = write(fd_, bytes, count);
  return written >= 0 && static_cast<size_t>(written) == count;
}

bool WriteAllTo(int fd, const void* bytes, size_t count) {
  if (fd < 0) {
    return false;
  }
  const char* next = static_cast<const char*>(bytes);
  while (count > 0) {
    ssize_t written = write(fd, next, count);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      return false;
    }
    // After 3 of 10 bytes went out, the next call starts at byte 3 and asks for 7.
    next += written;
    count -= static_cast<size_t>(written);
  }
  return true;
}

void WriteDebugOutput(const char* text, size_t count) { WriteAllTo(STDERR_FILENO, text, count); }

}  // namespace velmora::platform
