// Marking the files of a built tree whose data lies in sectors the source could not read, or
// past the end of a source that was cut short (a `dd` copy that stopped: the volume claims
// sectors the source does not hold).
#pragma once

#include <cstdint>

#include "filetree/file_node.h"
#include "storage/devices/storage_dev.h"

namespace velmora {

// Sets `damaged` on every file below `root` one of whose stored sectors, up to its size,
// `device` has found unreadable or lies past the device's end (the device the tree was built
// on: its volume locations are in that device's sectors). Returns the number of damaged files,
// those a scanner marked already included.
// Walks without recursion.
uint64_t MarkDamagedFiles(CFileNode* root, IStorageDev* device);

}  // namespace velmora
