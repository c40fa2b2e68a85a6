// The tree of a volume found by the full scan: the records of the record runs that lie in
// the volume are read again, placed through the MFT pieces that belong to it, and the carved
// files that start in clusters no file uses are hung below the root.
#pragma once

#include <cstdint>
#include <vector>

#include "scan/scan_options.h"
#include "scanners/ntfs/mft_piece_tracker.h"
#include "scanners/ntfs/searched_ntfs_partition_info.h"

namespace velmora {

class CFileNode;
class CRawResultSet;
class IDIRBuildCallback;
class IStorageDev;

// Consecutive 1024-byte file records met by the scan: the first one's sector and how many.
struct NtfsRecordRun {
  int64_t sector = 0;
  int64_t count = 0;
};

struct NtfsScanBuildInput {
  const CSearchedNTFSPartitionInfo* candidate = nullptr;
  IStorageDev* device = nullptr;
  int32_t ordinal = 0;
  std::vector<const MftPiece*> pieces;  // the MFT pieces of this volume
  const std::vector<NtfsRecordRun>* runs = nullptr;
  const CRawResultSet* rawResults = nullptr;  // may be null
  IDIRBuildCallback* progress = nullptr;      // may be null
  ScanOptions options;                        // the scan's
};

// The volume's tree, or null when the user stopped or nothing was found.
CFileNode* BuildScannedNtfsTree(const NtfsScanBuildInput& input);

}  // namespace velmora
