/*
 * Passes wide paths on as UTF-8 and narrow ones unchanged, and refuses null pointers and negative
 * counts, which the cast to size_t would turn into huge lengths.
 */
#include "log/file_log.h"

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
  return file_.Write(bytes, static_cast<size_t>(count));
}

}  // namespace velmora
