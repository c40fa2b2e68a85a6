// --map FILE of scan and recover: a GNU ddrescue map of SOURCE whose bad-sector blocks ('-')
// are taken as unreadable without being read (read as zeros, and the files there marked
// damaged), as if the rescue reader had already met them.
#pragma once

#include <string>

#include "storage/devices/source_open.h"

namespace velmora::cli {

// Nothing to do for an empty `map`. False, with the reason printed, when the map cannot be
// read, is damaged or covers more than SOURCE has.
bool ApplyBadBlockMap(const std::string& map, const std::string& sourcePath, OpenedSource& source);

}  // namespace velmora::cli
