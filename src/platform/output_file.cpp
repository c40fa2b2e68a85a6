/*
 * Writes one output file in sequence through a descriptor and wraps the few folder and name
 * operations that go with it. Data and holes both advance the descriptor's own position, so their
 * call order is the layout of the file. Mode and times act on the open descriptor, not the path,
 * and so must be set before closing. Failed calls leave an errno, which the classifier reduces to
 * the few cases callers tell apart.
 */
#include "platform/output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <limits>

namespace velmora::platform {

namespace {

constexpr mode_t kNewFileMode = 0644;

// UTIME_OMIT in the nanoseconds field makes futimens leave that time alone and ignore the seconds.
struct timespec ToTimespec(std::optional<Timestamp> time) {
  struct timespec spec {};
  if (!time) {
    spec.tv_nsec = UTIME_OMIT;
    return spec;
  }
  spec.tv_sec = static_cast<time_t>(time->seconds);
  spec.tv_nsec = static_cast<long>(time->nanoseconds);
  return spec;
}

}  // namespace

OutputError ClassifyOutputError(int error) {
  switch (error) {
    case 0:
      return OutputError::kNone;
    case ENOENT:
    case ENOTDIR:
      return OutputError::kPathNotFound;
    case ENAMETOOLONG:
      return OutputError::kNameTooLong;
    case EEXIST:
      return OutputError::kExists;
    case ENOSPC:
    case EDQUOT:
    // A file too big for the file system, or for off_t in WriteHole, counts as lack of space.
    case EFBIG:
      return OutputError::kNoSpace;
    default:
      return OutputError::kOther;
  }
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

// Always false, which lets the methods below end in "call succeeded || Fail(errno)".
bool OutputFile::Fail(int error) {
  lastError_ = error;
  return false;
}

bool OutputFile::CreateNew(const std::string& path) {
  Close();
  const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, kNewFileMode);
  if (fd < 0) {
    return Fail(errno);
  }
  fd_ = fd;
  return true;
}

bool OutputFile::OpenForRewrite(const std::string& path) {
  Close();
  // O_NONBLOCK keeps a fifo put in place of our file from blocking the open; it changes
  // nothing for a regular file.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    return Fail(errno);
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return Fail(EINVAL);
  }
  // An empty file is left as it is: ext4 takes a truncation to nothing for a file being
  // replaced and starts writing it back to the disk when it is closed, which for the many
  // small files of one save costs more than writing them.
  if (info.st_size != 0 && ::ftruncate(fd, 0) != 0) {
    // Saved first, since the close that follows may overwrite errno.
    const int error = errno;
    ::close(fd);
    return Fail(error);
  }
  fd_ = fd;
  return true;
}

bool OutputFile::Write(const void* bytes, size_t count) {
  if (fd_ < 0) {
    return Fail(EBADF);
  }
  const auto* next = static_cast<const unsigned char*>(bytes);
  while (count > 0) {
    const ssize_t written = ::write(fd_, next, count);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return Fail(errno);
    }
    if (written == 0) {
      // A zero return sets no errno, so one is supplied; without this exit the loop could spin
      // forever.
      return Fail(EIO);
    }
    next += written;
    count -= static_cast<size_t>(written);
  }
  return true;
}

// With the position at 100 and a count of 50, the file is set to 150 bytes and the position moved
// to 150, where the next Write goes on. This relies on the position being the end of the file, as
// it is after sequential writes; a longer file would be cut.
bool OutputFile::WriteHole(uint64_t count) {
  if (fd_ < 0) {
    return Fail(EBADF);
  }
  const off_t at = ::lseek(fd_, 0, SEEK_CUR);
  if (at < 0) {
    return Fail(errno);
  }
  // The sum is tested by subtraction because signed overflow is undefined; the position is known
  // not to be negative here.
  if (count > static_cast<uint64_t>(std::numeric_limits<off_t>::max() - at)) {
    return Fail(EFBIG);
  }
  const off_t end = at + static_cast<off_t>(count);
  if (::ftruncate(fd_, end) != 0) {
    return Fail(errno);
  }
  if (::lseek(fd_, end, SEEK_SET) != end) {
    const int error = errno;
    (void)::ftruncate(fd_, at);
    return Fail(error);
  }
  return true;
}

// Unlike the mode given to open, the one given to fchmod is not narrowed by the umask.
bool OutputFile::SetMode(uint32_t mode) {
  if (fd_ < 0) {
    return Fail(EBADF);
  }
  return ::fchmod(fd_, static_cast<mode_t>(mode)) == 0 || Fail(errno);
}

// Belongs after the last Write or WriteHole, as either would move the modification time again.
bool OutputFile::SetTimes(std::optional<Timestamp> access, std::optional<Timestamp> modification) {
  if (fd_ < 0) {
    return Fail(EBADF);
  }
  const struct timespec times[2] = {ToTimespec(access), ToTimespec(modification)};
  return ::futimens(fd_, times) == 0 || Fail(errno);
}

bool OutputFile::Close() {
  if (fd_ < 0) {
    return true;
  }
  const int fd = fd_;
  // Cleared before closing, so neither a repeated Close() nor the destructor closes the same
  // number twice, even after an error.
  fd_ = -1;
  return ::close(fd) == 0 || Fail(errno);
}

// The kernel checks and renames in one step, so no other process can take the name in between.
bool RenameNoReplace(const std::string& from, const std::string& to, int* error) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  int failure = errno;
  if (failure == EINVAL || failure == ENOSYS) {
    // A file system without the no-replace flag (some FUSE ones): look first, then rename.
    struct stat info {};
    if (::lstat(to.c_str(), &info) == 0) {
      failure = EEXIST;
    } else if (errno != ENOENT) {
      failure = errno;
    } else if (::rename(from.c_str(), to.c_str()) == 0) {
      return true;
    } else {
      failure = errno;
    }
  }
  if (error != nullptr) {
    *error = failure;
  }
  return false;
}

bool RemoveFile(const std::string& path, int* error) {
  // Given a symlink, unlink removes the link and not its target.
  if (::unlink(path.c_str()) == 0) {
    return true;
  }
  if (error != nullptr) {
    *error = errno;
  }
  return false;
}

std::optional<uint64_t> RegularFileSize(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return std::nullopt;
  }
  return static_cast<uint64_t>(info.st_size);
}

int64_t ProcessId() { return static_cast<int64_t>(::getpid()); }

// The umask narrows the mode, parent folders are not created, and an existing folder fails with
// EEXIST.
bool MakeDirectory(const std::string& path, uint32_t mode, int* error) {
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0) {
    return true;
  }
  if (error != nullptr) {
    *error = errno;
  }
  return false;
}

bool IsExistingDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace velmora::platform
