#include "log/file_log.h"

#include <cstring>
#include <string>

#include "log/wide_text.h"

namespace velmora {

bool CFileLog::OpenW(const wchar_t* path) {
  if (path == nullptr) {
    return false;
  }
  return file_.Open(WideToUtf8(path), true);
}

bool CFileLog::OpenA(const char* path) {
  if (path == nullptr) {
    return false;
  }
  return file_.Open(path, true);
}

bool CFileLog::Write(const void* bytes, int32_t count) {
  if (bytes == nullptr || count < 0) {
    return false;
  }
  const uint64_t size = static_cast<uint64_t>(count);
  const uint64_t full = std::strlen(LOG_FILE_FULL_LINE);
  // The room for the closing line is kept back from the start.
  const uint64_t room = maxBytes_ > full ? maxBytes_ - full : 0;
  const uint64_t before = written_.fetch_add(size, std::memory_order_relaxed);
  if (before + size <= room) {
    return file_.Write(bytes, size);
  }
  if (before <= room) {
    // This line is the first that does not fit: the log says why it ends here.
    file_.Write(LOG_FILE_FULL_LINE, full);
  }
  written_.store(maxBytes_ + 1, std::memory_order_relaxed);
  return false;
}

}  // namespace velmora
