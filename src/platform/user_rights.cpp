/*
 * Wraps the effective user id check and two errno constants in functions.
 */
#include "platform/user_rights.h"

#include <unistd.h>

#include <cerrno>

namespace velmora::platform {

bool IsSuperUser() { return geteuid() == 0; }

int ErrorNoMedium() { return ENOMEDIUM; }

int ErrorBusy() { return EBUSY; }

}  // namespace velmora::platform
