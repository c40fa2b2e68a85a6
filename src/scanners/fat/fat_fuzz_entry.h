// Entry points that feed arbitrary bytes to the FAT parsers: the fuzz targets and the corpus
// replay test call these, so both exercise the same code.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmora {

// The bytes as a volume: its boot sector, and when that names a FAT type, the FAT, the label
// and the whole directory walk over the volume the bytes make up.
void FuzzFATBootSector(const uint8_t* data, size_t size);

// The bytes as the clusters of one directory: the entry parser and the node maker.
void FuzzFATDirectory(const uint8_t* data, size_t size);

}  // namespace velmora
