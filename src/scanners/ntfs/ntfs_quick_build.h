// The quick tree build of a known NTFS volume: the MFT is found through its own record 0
// and read in bulk, 64 KiB at a time, then the records are rebuilt into a tree.
#pragma once

#include <cstdint>

namespace velmora {

class CFileNode;
class IDIRBuildCallback;
class IStorageDev;

struct NtfsPartitionLocation {
  int64_t startSector = 0;
  int64_t sectorCount = 0;  // 0: up to the device's end
};

// The tree of the volume ("1 NTFS"), or null when the boot sector or the MFT cannot be read,
// when the user stopped the bulk read, or when no file is found. `progress` may be null.
CFileNode* BuildFromPartition(const NtfsPartitionLocation& partition, IStorageDev* device,
                              IDIRBuildCallback* progress);

}  // namespace velmora
