// The codes CheckDestinationPath returns and the message each one shows.
#pragma once

#include <cstdint>

namespace velmora {

// Codes 1, 2, 3, 5, 6, 8, 9 and 10 belong to drive letters, CD-ROM drives, network shares
// and the characters Windows forbids in names; no check on Linux produces them, but they
// keep their texts so that the table stays whole.
enum DestinationError : int32_t {
  DEST_OK = 0,
  DEST_NO_DISK = 1,
  DEST_NO_SUCH_DRIVE = 2,
  DEST_NOT_FORMATTED = 3,
  DEST_INVALID_PATH = 4,
  DEST_RAM_DISK = 5,
  DEST_NOT_READY = 6,
  DEST_NOT_WRITABLE = 7,
  DEST_INVALID_PATH_KIND = 8,
  DEST_INVALID_PARAMETER = 9,
  DEST_INVALID_SYMBOL = 10,
  DEST_PATH_TOO_LONG = 11,
  DEST_NO_FOLDER = 12,
};

// The message of a code; "" for 0, "Unknown error!" for a code outside the table.
const char* DestinationErrorText(int32_t code);

// Whether the message box of the code carries the warning icon (else information).
bool DestinationErrorIsWarning(int32_t code);

}  // namespace velmora
