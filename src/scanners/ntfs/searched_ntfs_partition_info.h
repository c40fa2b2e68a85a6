// A candidate NTFS volume of the full scan and the evidence that made or confirmed it.
#pragma once

#include <cstdint>

#include "scan/searched_partition_info.h"

namespace velmora {

// Evidence flags (NtfsCandidateFlags); NtfsFlagPoints gives what each is worth.
enum NtfsCandidateFlags : uint32_t {
  NCF_PRIMARY_BOOT = 0x01,       // made from a boot sector taken as the volume's first sector
  NCF_BACKUP_BOOT = 0x02,        // a boot sector lies where this volume's backup belongs
  NCF_MFT_CONFIRMED = 0x04,      // an MFT piece starts where the boot sector puts the MFT
  NCF_FROM_MFT_RECORD = 0x08,    // made from an MFT piece's $MFT record and its runs
  NCF_FROM_MFT_MIRROR = 0x10,    // made from a piece that is the $MFTMirr copy of another
  NCF_FROM_FOLDER_INDEX = 0x20,  // a folder's index allocation and an index buffer agree
  NCF_LOGFILE_RESTART1 = 0x40,   // the first $LogFile restart page and the $LogFile record
  NCF_LOGFILE_RESTART2 = 0x80,   // the second restart page and the $LogFile record
};

// The points of the flags set in `flags`.
uint64_t NtfsFlagPoints(uint32_t flags);

inline constexpr int64_t NTFS_NOT_LOCATED = -1;

class CSearchedNTFSPartitionInfo : public CSearchedPartitionInfo {
 public:
  CSearchedNTFSPartitionInfo() { fileSystemType = 3; }
  int32_t GetInfoKind() const override { return PARTITION_INFO_NTFS; }

  uint64_t serialNumber = 0;
  uint32_t flags = 0;
  int32_t useMftPieces = 0;              // ScanOptions switch 9, when the MFT start was located
  int32_t dropRecordsOutsidePieces = 0;  // ScanOptions switch 10, likewise
  uint64_t clusterCount = 0;
  uint64_t logFileSectorsSeen = 0;
  uint64_t attrDefSectorsSeen = 0;
  uint64_t upCaseSectorsSeen = 0;
  int64_t mftStartSector = NTFS_NOT_LOCATED;  // record 0; the label is read 6 sectors after it
  int64_t logFileRecordSector = NTFS_NOT_LOCATED;
  int64_t attrDefRecordSector = NTFS_NOT_LOCATED;
  int64_t upCaseRecordSector = NTFS_NOT_LOCATED;

  // Not part of the evidence: where the boot sector puts the MFT (-1 without a boot sector),
  // and whether the size came from a boot sector or $Bitmap rather than from the device's end.
  int64_t bootMftCluster = -1;
  bool sizeKnown = false;
};

}  // namespace velmora
