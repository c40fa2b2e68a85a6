// Entry points that feed arbitrary bytes to the exFAT parsers: the fuzz targets and the
// corpus replay test call these, so both exercise the same code.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmora {

// The bytes as a volume: the boot region test, then (whatever the checksum says, so that
// damaged volumes are reached) the mount with the boot sector's geometry and the whole tree
// build.
void FuzzExFATVolume(const uint8_t* data, size_t size);

// The bytes as directory entries, read as a live and as a deleted folder.
void FuzzExFATEntrySets(const uint8_t* data, size_t size);

}  // namespace velmora
