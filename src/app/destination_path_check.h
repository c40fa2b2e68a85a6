// Whether a folder can take the recovered files: the first of the destination checks.
#pragma once

#include <cstddef>
#include <string>

#include "app/destination_error.h"

namespace velmora {

// Paths longer than this many characters (UTF-16 units, as the file tree counts names) are
// refused: the recovered volumes' folders and the files' own paths still go below it.
inline constexpr size_t MAX_DESTINATION_PATH = 245;

// The probe file created and deleted in the destination to prove it writable. The name is
// fixed, so that a probe left behind by a crash is recognised and cleared next time.
inline constexpr const char* WRITE_PROBE_NAME = "velmora-write-probe.try";

// DEST_PATH_TOO_LONG above MAX_DESTINATION_PATH characters; DEST_NO_FOLDER when empty;
// DEST_INVALID_PATH when the path does not name an existing folder; DEST_NOT_WRITABLE when
// the folder cannot be reached for lack of permission, lies on a read-only mount, or the
// probe file cannot be created and deleted in it; else DEST_OK.
//
// Drive letters, CD-ROM drives, network share roots and the characters / * ? : " < > | do
// not exist as problems here: Linux paths have no drive or share part, every byte but "/"
// and NUL is legal in a name, and a mounted CD-ROM is caught as a read-only mount. Dot
// components are left to the kernel: "." and ".." resolve, and hidden folders start with
// a dot.
DestinationError CheckDestinationPath(const std::string& path);

// The part of CheckDestinationPath that writes nothing: length, existence, permission and
// read-only mount.
DestinationError CheckDestinationFolder(const std::string& path);
// The writability probe alone: DEST_NOT_WRITABLE when the probe file cannot be created and
// deleted in `folder`, else DEST_OK.
DestinationError ProbeDestinationWritable(const std::string& folder);

}  // namespace velmora
