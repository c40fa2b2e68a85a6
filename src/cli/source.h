// Opening SOURCE for a command, with the message and exit status the command line gives
// when it cannot be opened or read.
#pragma once

#include <optional>
#include <string>

#include "storage/devices/source_open.h"

namespace velmora::cli {

// Prints "velmora: cannot open PATH: REASON" and returns nullopt when SOURCE is unusable.
std::optional<OpenedSource> OpenSourceOrReport(const std::string& path);

// "disk", "partition" or "image" as `velmora info` prints it.
std::string KindName(const OpenedSource& source);

}  // namespace velmora::cli
