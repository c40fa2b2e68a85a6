// The system's text for an errno value ("Permission denied").
#pragma once

#include <string>

namespace velmora::platform {

std::string ErrnoText(int error);

// errno values callers need to tell apart without including system headers.
int ErrorAccessDenied();  // EACCES
int ErrorPermission();    // EPERM
int ErrorNotFound();      // ENOENT
int ErrorIsDirectory();   // EISDIR
int ErrorIO();            // EIO

}  // namespace velmora::platform
