// The folders a quick format left behind. Formatting an exFAT volume writes a new allocation
// bitmap, up-case table and root directory; the old sub-folders' clusters keep their entry
// sets, and the files' data stays where it was. The whole-device scan notes every sector
// that opens with an entry set whose checksum holds; those that begin a cluster of the new
// volume's heap which no live folder uses and the new bitmap leaves free are the old folders.
// They are read with the new volume's geometry (a quick format keeps the cluster size and
// the heap), linked to each other through the directory sets they hold, and put under a
// "LOST DIR" folder of the volume's tree: a folder whose own entry set is gone (it stood in
// the overwritten root) becomes a made-up "DIRn" folder, every other one keeps its name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "filetree/file_system_node.h"
#include "scanners/exfat/exfat_volume.h"

namespace velmora {

// Adds the old folders to `root`, the tree built from `volume`. `entrySetSectors` are device
// sectors (ascending), `volumeStartSector` where the volume's sector 0 lies on that device.
// The old files are deleted files: a file kept in one piece (no FAT chain) is read from its
// first cluster on; another one through the clusters the new bitmap leaves free, marked as a
// guess. Returns the number of files added.
size_t AddFormattedExFATFolders(ExFATVolume& volume, CFileSystemNode* root,
                                const std::vector<int64_t>& entrySetSectors, int64_t volumeStartSector);

}  // namespace velmora
