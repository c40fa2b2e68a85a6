// The tree of an exFAT volume: every live and deleted file and folder with its name, size,
// times, attributes and extents, under a volume root of file-system type 8.
#pragma once

#include <cstdint>
#include <memory>

#include "filetree/file_system_node.h"
#include "scan/dir_build_callback.h"
#include "scanners/exfat/exfat_volume.h"
#include "storage/devices/storage_dev.h"

namespace velmora {

class ClusterUseBits;

struct ExFATTreeOptions {
  // The root is named "%d exFAT" with ordinal + 1.
  int32_t ordinal = 0;
  // Where the volume's sector 0 lies on the device the tree's extents are read from: the
  // root's volume location is the cluster heap counted from there.
  int64_t deviceStartSector = 0;
  // False lists only deleted files and folders and the live folders on the way to them.
  bool listExisting = true;
  // The scan options' rawPieceSearch: a deleted picture's guessed clusters may be searched.
  bool pieceSearch = true;
};

// Builds the tree of the mounted `volume`; null when the callback asked to stop. The caller
// owns the tree. Progress: the number of folders to read is added to the callback's total
// as they are found, and each folder read advances it by one; EndStep is called at the end.
CFileSystemNode* BuildExFATTreeFromVolume(ExFATVolume& volume, IDIRBuildCallback* callback,
                                          const ExFATTreeOptions& options = {});

// Mounts the volume at sector 0 of `device` and builds its tree; null when it does not
// mount or the build was stopped.
CFileSystemNode* BuildExFATTree(IStorageDev* device, IDIRBuildCallback* callback,
                                const ExFATTreeOptions& options = {});

// Marks the clusters a carved file must not start in: every cluster the allocation bitmap
// holds in use, and the clusters of every listed file (a deleted file's too: a carved file
// that starts inside one is that file again).
// Bit i stands for cluster i + 2.
void MarkExFATUsedClusters(const ExFATVolume& volume, CFileNode* root, ClusterUseBits& bits);

}  // namespace velmora
