// A file written from its start to its end that can be cut back to a length it had and
// patched in place: the saved-files report is written this way as the save goes, so that
// what reached the disk always ends at a whole entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmora::platform {

class ReportFile {
 public:
  ReportFile() = default;
  ~ReportFile();
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;

  // Creates `path` as a new empty file, read and write (never over an existing name, never
  // through a symlink); EEXIST in LastError() when the name is taken.
  bool CreateNew(const std::string& path);
  bool IsOpen() const { return fd_ >= 0; }

  // Writes all bytes at the end; false on any failure (what was written of them stays
  // until TruncateTo).
  bool Append(const void* bytes, size_t count);
  // The bytes written so far (the end Append writes at).
  uint64_t Size() const { return size_; }
  // Cuts the file to `size` bytes (at most Size()); the next Append goes there.
  bool TruncateTo(uint64_t size);
  bool ReadAt(uint64_t offset, void* bytes, size_t count);
  // Writes inside or at the end of what was written; the end moves when it grows.
  bool WriteAt(uint64_t offset, const void* bytes, size_t count);
  // Makes the content durable (fsync).
  bool Sync();
  // False when closing reported an error (a delayed write failure).
  bool Close();

  // errno of the last failure.
  int LastError() const { return lastError_; }

 private:
  bool Fail(int error);

  int fd_ = -1;
  uint64_t size_ = 0;
  int lastError_ = 0;
};

// True when `error` (an errno) means the file system has no room left: ENOSPC, EDQUOT, EFBIG.
bool IsNoSpaceError(int error);

}  // namespace velmora::platform
