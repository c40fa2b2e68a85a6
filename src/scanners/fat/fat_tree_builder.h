// The quick FAT scan: the tree of a FAT volume whose boot sector is known, and the post-pass
// that tidies every FAT tree.
#pragma once

#include <cstdint>
#include <vector>

#include "filetree/file_system_node.h"
#include "scan/dir_build_callback.h"
#include "scan/scan_options.h"
#include "scanners/fat/fat_directory_builder.h"
#include "scanners/fat/fat_searched_partition_info.h"
#include "storage/devices/storage_dev.h"

namespace velmora {

// The record a caller fills for a partition it knows: start 0 on a partition device, boot
// flags for the type, and the FAT flags the scan options allow.
CFATSearchedPartitionInfo MakeKnownFATPartition(FileSystemType type, int64_t partitionStart,
                                                const ScanOptions& options);

// Validates the boot sector at the record's start (or the FAT32 backup 6 sectors later),
// loads the FAT, and walks the directories on a worker thread. `showExisting` false lists
// only deleted files, folders and the content of deleted folders. Returns the root, owned by
// the caller, or null when no valid boot sector was found, the build was cancelled or the
// worker could not start. `options` give the entry checks and whether pieces are searched.
CFileSystemNode* BuildTreeFromBootSector(IDIRBuildCallback* callback,
                                         const CFATSearchedPartitionInfo& partition, IStorageDev* device,
                                         bool showExisting, const FATTypeFilter& filter = {},
                                         const ScanOptions& options = ScanOptions{});

// Breadth first over folders: removes deleted folders without children, and of two
// neighbouring files with the same name, size (at most 1,024 bytes) and first cluster keeps
// the later one.
void TidyTree(CFileNode* root);

}  // namespace velmora
