/*
 * Maps a destination code to its message and to its icon through two separate switches. A new code
 * needs a case in both, or it shows "Unknown error!" with the warning icon.
 */
#include "app/destination_error.h"

namespace velmora {

// Returns string literals, which the caller must not free. Codes 4 and 8 share one text, so the
// message alone does not identify the code.
const char* DestinationErrorText(int32_t code) {
  switch (code) {
    case DEST_OK:
      return "";
    case DEST_NO_DISK:
      return "No disk in the drive!";
    case DEST_NO_SUCH_DRIVE:
      return "The specified drive does not exist!";
    case DEST_NOT_FORMATTED:
      return "The drive is not formatted!";
    case DEST_INVALID_PATH:
      return "Invalid path!";
    case DEST_RAM_DISK:
      return "The drive is RAM disk!";
    case DEST_NOT_READY:
      return "The drive is not ready!";
    case DEST_NOT_WRITABLE:
      return "The drive is not writable!";
    case DEST_INVALID_PATH_KIND:
      return "Invalid path!";
    case DEST_INVALID_PARAMETER:
      return "Invalid parameter!";
    case DEST_INVALID_SYMBOL:
      return "Invalid symbol!";
    case DEST_PATH_TOO_LONG:
      return "Path is too long!";
    case DEST_NO_FOLDER:
      return "Please select a folder to recover!";
    default:
      return "Unknown error!";
  }
}

// Warnings are the codes for a malformed path or parameter, and any unknown code; the state of the
// drive, an overlong path and a missing selection are information.
bool DestinationErrorIsWarning(int32_t code) {
  switch (code) {
    case DEST_INVALID_PATH:
    case DEST_INVALID_PATH_KIND:
    case DEST_INVALID_PARAMETER:
    case DEST_INVALID_SYMBOL:
      return true;
    case DEST_OK:
    case DEST_NO_DISK:
    case DEST_NO_SUCH_DRIVE:
    case DEST_NOT_FORMATTED:
    case DEST_RAM_DISK:
    case DEST_NOT_READY:
    case DEST_NOT_WRITABLE:
    case DEST_PATH_TOO_LONG:
    case DEST_NO_FOLDER:
      return false;
    default:
      return true;
  }
}

}  // namespace velmora
