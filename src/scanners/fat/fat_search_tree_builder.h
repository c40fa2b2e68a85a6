// The tree of a FAT volume found by the whole-device search, built from the directory sectors
// the scan recorded rather than by walking down from the root: every subdirectory whose first
// sector was seen is read, its ".." cluster links it to its parent, and directories whose
// parent is unknown go to a "LOST DIR" folder under reconstructed names "DIR<n>". Directory
// clusters that belong to no directory read so far (the root of a volume whose boot sector is
// gone, the clusters of a deleted directory) become "DIR<n>" folders of their own there.
// Carved files that start in clusters no listed file uses join as the "Raw Files" branch.
#pragma once

#include <cstdint>
#include <vector>

#include "filetree/file_node.h"
#include "filetree/file_system_node.h"
#include "scanners/fat/fat_search_evidence.h"
#include "scanners/fat/fat_searched_partition_info.h"

namespace velmora {

class CRawResultSet;
class IDIRBuildCallback;
class IStorageDev;
class ScanContext;

// Builds the tree of `candidate` on the calling thread. `callback`, `includeTypes`,
// `excludeTypes` and `results` may be null. The root directory is read only for a candidate
// made from a boot sector. Returns the root, owned by the caller, or null when cancelled.
CFileSystemNode* BuildTreeFromSearch(ScanContext& context, IDIRBuildCallback* callback,
                                     const FATDirectorySectorMap& directorySectors,
                                     const CFATSearchedPartitionInfo& candidate, IStorageDev* device,
                                     int32_t ordinal, const std::vector<int32_t>* includeTypes,
                                     const std::vector<int32_t>* excludeTypes, const CRawResultSet* results);

// FAT32 clears the high 16 bits of a deleted directory entry's cluster. Under `directory`, a
// deleted empty child folder whose cluster equals the low half of a lost child folder's
// cluster is that folder: the two nodes exchange their properties, so the contents carry the
// entry's name, times and state (the emptied node is left for TidyTree). Returns the number
// of merges.
int32_t RepairFAT32HighHalves(CFileNode* directory);

}  // namespace velmora
