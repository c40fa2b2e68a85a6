// Sizes that cannot be. A damaged directory entry or file record can claim any size (an
// all-ones FAT size, a record saying a terabyte); saving would then write gigabytes of
// zeros, or a free-space check would refuse the whole save for one file. A file's size is
// cut to what its extents can hold and to what the device can hold past its volume's start
// (the real holes of a sparse file take no room there).
#pragma once

#include <cstdint>

#include "filetree/file_node.h"

namespace velmora {

// The bytes `node`'s extents can hold (sparse runs included) in clusters of
// `sectorsPerCluster` sectors; -1 when the file has no run list or keeps its data inside a
// record (then only its own size tells).
int64_t ExtentCapacity(CFileNode* node, int32_t sectorsPerCluster);

// Cuts the size of every file below `root` whose size passes its extents' capacity or the
// bytes from its volume's start to the end of the device of `deviceSectors` sectors. Returns
// the number of files cut. Walks without recursion.
uint64_t CapFileSizes(CFileNode* root, int64_t deviceSectors);

}  // namespace velmora
