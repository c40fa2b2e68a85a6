// A plain output file written by whole appends, for log files.
#pragma once

#include <cstddef>
#include <string>

namespace velmora::platform {

class AppendFile {
 public:
  AppendFile() = default;
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  // `replace`: create the file or cut an existing one to nothing; otherwise create it or
  // keep what it holds. Every write goes to the end (O_APPEND), so writers of other
  // processes or threads never overwrite each other's lines.
  bool Open(const std::string& path, bool replace);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  int Descriptor() const { return fd_; }

  // One write() call; true only when all bytes went out.
  bool Write(const void* bytes, size_t count);

 private:
  int fd_ = -1;
};

// Writes all bytes to a descriptor, going on after short writes and interruptions.
bool WriteAllTo(int fd, const void* bytes, size_t count);

// The debugger output of this system: standard error.
void WriteDebugOutput(const char* text, size_t count);

}  // namespace velmora::platform
