#include "platform/errno_text.h"

#include <errno.h>
#include <string.h>

namespace velmora::platform {

std::string ErrnoText(int error) {
  char buffer[256] = {};
  // GNU strerror_r may return a static string instead of filling the buffer.
  const char* text = ::strerror_r(error, buffer, sizeof buffer);
  return text != nullptr ? std::string(text) : std::string("Unknown error");
}

int ErrorAccessDenied() { return EACCES; }
int ErrorPermission() { return EPERM; }
int ErrorNotFound() { return ENOENT; }
int ErrorIsDirectory() { return EISDIR; }
int ErrorIO() { return EIO; }

}  // namespace velmora::platform
