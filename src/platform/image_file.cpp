/*
 * Keeps one descriptor for positioned reads and writes, and handles small files whole in free
 * functions. Opening closes whatever the object held before, and the descriptor is stored only
 * once the open has passed its checks. Reads and writes carry their own offset, so no file
 * position is shared between calls. Failures in most methods pass through one helper that records
 * errno, while the free functions report it through a pointer.
 */
#include "platform/image_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstring>
#include <limits>

namespace velmora::platform {

namespace {

constexpr mode_t kNewFileMode = 0644;

// The count is compared with the room left below the limit, because offset + count could wrap
// around to a small number. With 10 bytes of room, a count of 10 passes and 11 fails.
bool FitsOffset(uint64_t offset, size_t count) {
  const auto max = static_cast<uint64_t>(std::numeric_limits<off_t>::max());
  return offset <= max && count <= max - offset;
}

}  // namespace

// The result of close is dropped here; a caller that must learn of a delayed write error calls
// Close() first.
ImageFile::~ImageFile() {
  if (fd_ >= 0) ::close(fd_);
}

// Returns false so that callers can record and fail in one statement. Success never resets the
// value, so it means something only right after a failure.
bool ImageFile::Fail(int error) {
  lastError_ = error;
  return false;
}

bool ImageFile::CreateNew(const std::string& path) {
  Close();
  const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, kNewFileMode);
  if (fd < 0) return Fail(errno);
  fd_ = fd;
  return true;
}

bool ImageFile::OpenExisting(const std::string& path) {
  Close();
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return Fail(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return Fail(error);
  }
  fd_ = fd;
  return true;
}

bool ImageFile::WriteAt(uint64_t offset, const void* bytes, size_t count) {
  if (fd_ < 0) return Fail(EBADF);
  if (!FitsOffset(offset, count)) return Fail(EFBIG);
  const auto* at = static_cast<const char*>(bytes);
  size_t left = count;
  auto position = static_cast<off_t>(offset);
  // A short write is normal for pwrite, so pointer, remainder and position advance together until
  // nothing is left. On failure the bytes already written stay in the file.
  while (left > 0) {
    const ssize_t written = ::pwrite(fd_, at, left, position);
    if (written < 0) {
      if (errno == EINTR) continue;
      return Fail(errno);
    }
    if (written == 0) return Fail(ENOSPC);
    at += written;
    left -= static_cast<size_t>(written);
    position += written;
  }
  return true;
}

bool ImageFile::ReadAt(uint64_t offset, void* bytes, size_t count) {
  if (fd_ < 0) return Fail(EBADF);
  if (!FitsOffset(offset, count)) return Fail(EFBIG);
  auto* at = static_cast<char*>(bytes);
  size_t left = count;
  auto position = static_cast<off_t>(offset);
  while (left > 0) {
    const ssize_t got = ::pread(fd_, at, left, position);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Fail(errno);
    }
    if (got == 0) {
      // Zeros only the part not yet filled: 50 bytes read at offset 80 of a 100-byte file give 20
      // from the file, then 30 zeros.
      std::memset(at, 0, left);
      return true;
    }
    at += got;
    left -= static_cast<size_t>(got);
    position += got;
  }
  return true;
}

std::optional<uint64_t> ImageFile::Size() {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
    Fail(fd_ < 0 ? EBADF : errno);
    return std::nullopt;
  }
  return static_cast<uint64_t>(st.st_size);
}

bool ImageFile::ExtendTo(uint64_t size) {
  const auto now = Size();
  if (!now) return false;
  // Without this return, ftruncate would cut a file that is already longer than asked for.
  if (*now >= size) return true;
  if (size > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return Fail(EFBIG);
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return Fail(errno);
  return true;
}

bool ImageFile::Sync() {
  if (fd_ < 0) return Fail(EBADF);
  if (::fdatasync(fd_) != 0) return Fail(errno);
  return true;
}

bool ImageFile::Close() {
  if (fd_ < 0) return true;
  const int rc = ::close(fd_);
  // Forgotten even if close failed: Linux has released the number by then, and a second close
  // could hit a descriptor opened elsewhere since.
  fd_ = -1;
  if (rc != 0) return Fail(errno);
  return true;
}

// Failure leaves both outputs and LastError() untouched.
bool ImageFile::Identity(uint64_t* device, uint64_t* inode) const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return false;
  *device = st.st_dev;
  *inode = st.st_ino;
  return true;
}

bool ReplaceFileContent(const std::string& path, const std::string& text, int* error) {
  // The temporary name is in the same folder because rename cannot cross file systems. The process
  // id keeps concurrent processes apart, but two threads replacing the same path would share the
  // name.
  const std::string temporary = path + ".tmp-" + std::to_string(::getpid());
  ::unlink(temporary.c_str());
  const int fd =
      ::open(temporary.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, kNewFileMode);
  if (fd < 0) {
    *error = errno;
    return false;
  }
  const char* at = text.data();
  size_t left = text.size();
  int failure = 0;
  while (left > 0 && failure == 0) {
    const ssize_t written = ::write(fd, at, left);
    if (written < 0) {
      if (errno != EINTR) failure = errno;
      // Skips the arithmetic below, which must not see -1. After EINTR the loop tries again; after
      // any other error its condition ends it.
      continue;
    }
    if (written == 0) failure = ENOSPC;
    at += written;
    left -= static_cast<size_t>(written);
  }
  // The data must be on disk before the rename, or a power cut could leave the new name with
  // missing content. Each later step runs only while no failure is recorded, and the first one is
  // kept.
  if (failure == 0 && ::fsync(fd) != 0) failure = errno;
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) failure = errno;
  if (failure != 0) {
    ::unlink(temporary.c_str());
    *error = failure;
    return false;
  }
  return true;
}

std::optional<std::string> ReadSmallFile(const std::string& path, size_t limit, int* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    *error = errno;
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return std::nullopt;
  }
  std::string text;
  char buffer[65536];
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      *error = errno;
      ::close(fd);
      return std::nullopt;
    }
    if (got == 0) break;
    // Counts bytes actually read, not the size from fstat, so a file that grows meanwhile still
    // cannot pass the limit. With a limit of 100000, a first read of 65536 is kept and a second of
    // 34465 fails with EFBIG; exactly 100000 bytes pass.
    if (text.size() + static_cast<size_t>(got) > limit) {
      *error = EFBIG;
      ::close(fd);
      return std::nullopt;
    }
    text.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  return text;
}

bool FileIdentity(const std::string& path, uint64_t* device, uint64_t* inode) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *device = st.st_dev;
  *inode = st.st_ino;
  return true;
}

}  // namespace velmora::platform
