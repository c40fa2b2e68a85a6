// The scan switches. They live in memory only: every process starts from the defaults below,
// the Advanced Settings dialog edits the copy the next scan is made with, and each scan takes
// its own copy in its ScanContext (scan/scan_context.h).
#pragma once

#include <cstdint>
#include <vector>

namespace velmora {

inline constexpr int32_t SCAN_FS_SWITCH_COUNT = 11;
inline constexpr int64_t DEFAULT_RAW_MAX_FILE_SIZE = 50000000;

struct ScanOptions {
  // The eleven file-system switches (switch 0 to switch 10) come first, in this order;
  // FileSystemSwitch() reaches them by number.
  int32_t useBootSectors = 1;            // switch 0: make FAT/NTFS candidates from boot sectors
  int32_t switch1 = 0;                   // switch 1: carried with the record, steers nothing
  int32_t switch2 = 0;                   // switch 2: carried with the record, steers nothing
  int32_t checkEntryDates = 1;           // switch 3: FAT entry validation checks dates
  int32_t checkEntryTimes = 1;           // switch 4: FAT entry validation checks times
  int32_t switch5 = 1;                   // switch 5: carried with the record, steers nothing
  int32_t useFirstFAT = 1;               // switch 6: the first FAT may be used
  int32_t useSecondFAT = 1;              // switch 7: the second FAT may be used
  int32_t readBitmapClusterCount = 1;    // switch 8: NTFS cluster count from a "$Bitmap" record
  int32_t useMftPieces = 1;              // switch 9: copied into NTFS candidates with a located MFT
  int32_t dropRecordsOutsidePieces = 0;  // switch 10: copied into NTFS candidates likewise
  int32_t reserved = 0;                  // steers nothing

  int32_t rawEnabled = 1;                              // create the RAW controller and build RAW trees
  int32_t rawOnly = 0;                                 // the RAW controller alone, without FAT and NTFS
  int64_t rawMaxFileSize = DEFAULT_RAW_MAX_FILE_SIZE;  // bytes, for carved files with no visible end
  // Follow a carved picture through its pieces when its data holds another file's bytes.
  int32_t rawPieceSearch = 1;
  // RAW types searched for and listed; the order fixes the order of the analyser registry.
  std::vector<int32_t> rawTypeIds;

  // File-system switch `index` (0 to 10), or null for any other number.
  int32_t* FileSystemSwitch(int32_t index);
  const int32_t* FileSystemSwitch(int32_t index) const;

  bool operator==(const ScanOptions&) const = default;
};

// Which controllers a full scan runs under these options: FAT and NTFS unless rawOnly,
// RAW when rawEnabled. With rawOnly on and rawEnabled off no controller runs at all.
bool WantsFileSystemControllers(const ScanOptions& options);
bool WantsRawController(const ScanOptions& options);

}  // namespace velmora
