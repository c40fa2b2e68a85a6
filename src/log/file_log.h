// A log that is a plain file.
#pragma once

#include <cstdint>

#include "log/log.h"
#include "platform/append_file.h"

namespace velmora {

class CFileLog : public ILog {
 public:
  // Both create the file, replacing an existing one.
  bool OpenW(const wchar_t* path) override;
  bool OpenA(const char* path) override;
  // Appends with one system call: lines of concurrent writers never interleave inside a
  // line and need no lock. False without an open file or when not all bytes went out.
  bool Write(const void* bytes, int32_t count) override;
  ~CFileLog() override = default;

 private:
  platform::AppendFile file_;
};

}  // namespace velmora
