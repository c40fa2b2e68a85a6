// Windows file times (100-ns ticks since 1601-01-01 UTC) as Linux timestamps.
#pragma once

#include <optional>

#include "filetree/file_flags.h"
#include "platform/output_file.h"

namespace velmora {

// Ticks between 1601-01-01 and 1970-01-01.
inline constexpr int64_t FILETIME_UNIX_EPOCH = 116444736000000000;

// Nullopt for 0 (unknown) and for values above the signed 64-bit range.
std::optional<platform::Timestamp> FileTimeToTimestamp(FileTime time);

}  // namespace velmora
