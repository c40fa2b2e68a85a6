// A log that is a plain file.
#pragma once

#include <atomic>
#include <cstdint>

#include "log/log.h"
#include "platform/append_file.h"

namespace velmora {

// A log file never grows past its bound (LOG_FILE_MAX_BYTES unless told otherwise): a
// long run that logs a line per damaged record, or a fuzzer's millions of runs, would
// otherwise fill the disk it writes to. The line that would cross the bound is replaced by
// LOG_FILE_FULL_LINE, and every later line is dropped.
class CFileLog : public ILog {
 public:
  explicit CFileLog(uint64_t maxBytes = LOG_FILE_MAX_BYTES) : maxBytes_(maxBytes) {}
  // Both create the file, replacing an existing one.
  bool OpenW(const wchar_t* path) override;
  bool OpenA(const char* path) override;
  // Appends with one system call: lines of concurrent writers never interleave inside a
  // line and need no lock. False without an open file, when not all bytes went out, or
  // when the line was dropped at the bound.
  bool Write(const void* bytes, int32_t count) override;
  ~CFileLog() override = default;

 private:
  platform::AppendFile file_;
  const uint64_t maxBytes_;
  // Bytes taken so far: counted before writing, so that concurrent writers share the bound.
  std::atomic<uint64_t> written_{0};
};

}  // namespace velmora
