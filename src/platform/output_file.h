// Files and folders the recovery writer creates below the destination. Nothing here ever
// opens an existing name for creation or follows a symlink in the last path component:
// the destination may already hold anything, and recovered names are untrusted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace velmora::platform {

// The errno classes the writer reacts to.
enum class OutputError {
  kNone,
  kPathNotFound,  // ENOENT, ENOTDIR
  kNameTooLong,   // ENAMETOOLONG
  kExists,        // EEXIST
  kNoSpace,       // ENOSPC, EDQUOT, EFBIG
  kOther,
};

OutputError ClassifyOutputError(int error);

// A point in time as seconds and nanoseconds since 1970-01-01 UTC.
struct Timestamp {
  int64_t seconds = 0;
  int64_t nanoseconds = 0;
};

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates `path` as a new empty file (O_CREAT | O_EXCL | O_NOFOLLOW): fails with
  // kExists when the name is taken, whatever it names.
  bool CreateNew(const std::string& path);
  // Opens an existing regular file for writing and cuts it to nothing. A symlink, a
  // folder, a fifo or a device fails.
  bool OpenForRewrite(const std::string& path);
  bool IsOpen() const { return fd_ >= 0; }

  // Writes all bytes, going on after short writes; false on any failure.
  bool Write(const void* bytes, size_t count);
  // Leaves `count` bytes of zeros as a hole: moves past them and makes the file that long,
  // so that a destination with sparse files allocates nothing for them (others fill in
  // zeros themselves). False on any failure, the position unchanged then.
  bool WriteHole(uint64_t count);
  bool SetMode(uint32_t mode);
  // Leaves a time that is not given as it is.
  bool SetTimes(std::optional<Timestamp> access, std::optional<Timestamp> modification);
  // False when closing reported an error (a delayed write failure).
  bool Close();

  // errno of the last failure.
  int LastError() const { return lastError_; }

 private:
  bool Fail(int error);

  int fd_ = -1;
  int lastError_ = 0;
};

// Renames `from` to `to` only when nothing is called `to` yet: nothing is ever replaced.
// On failure stores errno in `error` (EEXIST when `to` is taken).
bool RenameNoReplace(const std::string& from, const std::string& to, int* error);
// Removes the file `path` (never a folder). On failure stores errno in `error`.
bool RemoveFile(const std::string& path, int* error);
// The size of the regular file `path` (not following a symlink); nullopt otherwise.
std::optional<uint64_t> RegularFileSize(const std::string& path);

// This process's id: part of the writer's temporary file names, so that two saves into one
// folder never pick the same one.
int64_t ProcessId();

// mkdir(path, mode). On failure stores errno in `error`.
bool MakeDirectory(const std::string& path, uint32_t mode, int* error);
// True when `path` names an existing folder (a symlink to one counts: the destination
// the user chose may be reached through one).
bool IsExistingDirectory(const std::string& path);

}  // namespace velmora::platform
