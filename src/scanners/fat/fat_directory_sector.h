// What one 512-byte sector met by the whole-device scan says about FAT directories: nothing,
// a part of some directory, or the first sector of a subdirectory (it begins with "." and
// "..", whose clusters give the directory's own cluster and its parent's).
#pragma once

#include <cstdint>

#include "scanners/fat/fat_directory_entry.h"
#include "storage/devices/byte_reader.h"

namespace velmora {

enum DirectorySectorKind : int32_t {
  DIR_SECTOR_NONE = 0,
  DIR_SECTOR_PART = 1,   // counted as fatFolderPartCount
  DIR_SECTOR_FIRST = 2,  // holds "." and "..": counted as fatFolderCount
};

struct DirectorySectorClass {
  DirectorySectorKind kind = DIR_SECTOR_NONE;
  uint32_t dotCluster = 0;      // DIR_SECTOR_FIRST only
  uint32_t dotDotCluster = 0;   // DIR_SECTOR_FIRST only
  uint32_t countedEntries = 0;  // entries other than "." , ".." and long-name pieces
};

inline constexpr size_t FAT_ENTRIES_PER_SECTOR = 16;

// Walks the 16 entries with the strict validity test (`checks.strict` should be set):
// - long-name pieces are passed over; "." as entry 0 and ".." as entry 1 give their
//   clusters and are not counted; every other entry is counted;
// - two live entries in a row sharing a first cluster mean the sector is no directory
//   (a table of numbers or text can look like entries, but a directory never gives one
//   cluster to two live files);
// - an invalid entry ends the walk and is a fault, unless it is 32 zero bytes (the end of a
//   directory) after at least one counted entry or after both "." and "..".
// Both "." and ".." seen: DIR_SECTOR_FIRST even with a fault. Otherwise a fault or fewer
// than two counted entries: DIR_SECTOR_NONE. Otherwise DIR_SECTOR_PART.
DirectorySectorClass ClassifyDirectorySector(ByteSpan sector, const FATEntryChecks& checks);

}  // namespace velmora
