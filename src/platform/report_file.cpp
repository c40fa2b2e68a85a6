/*
 * Creates, writes, reads back and cuts one file, giving each read and write its own offset instead
 * of using the kernel's file position. A negative fd_ means closed. size_ tracks the written end,
 * so Append is WriteAt at size_ and TruncateTo moves that end back. Failures reported to the
 * caller go through Fail, which stores the errno for LastError; a success leaves the older value
 * there.
 */
#include "platform/report_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <limits>

namespace velmora::platform {

namespace {

constexpr mode_t kNewFileMode = 0644;

}  // namespace

ReportFile::~ReportFile() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

bool ReportFile::Fail(int error) {
  lastError_ = error;
  return false;
}

bool ReportFile::CreateNew(const std::string& path) {
  Close();
  const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, kNewFileMode);
  if (fd < 0) {
    return Fail(errno);
  }
  fd_ = fd;
  size_ = 0;
  return true;
}

bool ReportFile::WriteAt(uint64_t offset, const void* bytes, size_t count) {
  if (fd_ < 0) {
    return Fail(EBADF);
  }
  const auto* at = static_cast<const char*>(bytes);
  size_t left = count;
  uint64_t position = offset;
  // pwrite may take fewer bytes than asked: with count 10 and 4 written, the next round writes 6
  // at offset + 4. A count of 0 succeeds without a write.
  while (left > 0) {
    if (position > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
      return Fail(EFBIG);
    }
    const ssize_t written = ::pwrite(fd_, at, left, static_cast<off_t>(position));
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return Fail(errno);
    }
    // No progress and no errno: without this exit the loop could spin forever.
    if (written == 0) {
      return Fail(ENOSPC);
    }
    at += written;
    left -= static_cast<size_t>(written);
    position += static_cast<uint64_t>(written);
    // Updated after each piece, so bytes that landed before a later failure are counted and
    // TruncateTo can cut them. With size_ 100, patching 8 bytes at 20 ends at 28 and leaves it
    // alone.
    if (position > size_) {
      size_ = position;
    }
  }
  return true;
}

bool ReportFile::Append(const void* bytes, size_t count) { return WriteAt(size_, bytes, count); }

bool ReportFile::TruncateTo(uint64_t size) {
  if (fd_ < 0) {
    return Fail(EBADF);
  }
  if (size > size_) {
    return Fail(EINVAL);
  }
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
    return Fail(errno);
  }
  size_ = size;
  return true;
}

bool ReportFile::ReadAt(uint64_t offset, void* bytes, size_t count) {
  if (fd_ < 0) {
    return Fail(EBADF);
  }
  auto* at = static_cast<char*>(bytes);
  size_t left = count;
  uint64_t position = offset;
  while (left > 0) {
    if (position > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
      return Fail(EINVAL);
    }
    const ssize_t got = ::pread(fd_, at, left, static_cast<off_t>(position));
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return Fail(errno);
    }
    if (got == 0) {
      return Fail(EIO);  // shorter than what was written
    }
    at += got;
    left -= static_cast<size_t>(got);
    position += static_cast<uint64_t>(got);
  }
  return true;
}

bool ReportFile::Sync() {
  if (fd_ < 0) {
    return Fail(EBADF);
  }
  if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) {
    return Fail(errno);  // EINVAL/EROFS: a file system that has nothing to flush
  }
  return true;
}

bool ReportFile::Close() {
  if (fd_ < 0) {
    return true;
  }
  const int fd = fd_;
  // Cleared before close because Linux frees the descriptor even when close fails; closing it
  // again could hit a reused number.
  fd_ = -1;
  if (::close(fd) != 0) {
    return Fail(errno);
  }
  return true;
}

bool IsNoSpaceError(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

}  // namespace velmora::platform
