// Whether the destination's file system can hold every checked file: FAT keeps a file's
// size in 32 bits, so a file of 4 GiB or more cannot be written there.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/destination_volume.h"
#include "filetree/file_node.h"

namespace velmora {

inline constexpr const char* LARGE_FILE_ON_FAT_MESSAGE =
    "The file system of the destination volume is FAT, \n FAT format can't support single file larger than "
    "4GB, "
    "\nPlease save on the NTFS volume or other volumes that support single file larger than 4GB.";

// The smallest size FAT cannot hold: its directory entries keep sizes in 32 bits.
inline constexpr int64_t FAT_FILE_SIZE_LIMIT = int64_t{1} << 32;

// The FileSystemType code of a Linux file-system type name, without regard to case:
// "vfat" 2 (FAT32; a vfat mount may also be FAT12 or FAT16, which share the size limit),
// "msdos", "fat" and "umsdos" 1 (FAT16), "exfat" 8, "ntfs", "ntfs3", "ntfs-3g" and
// "lowntfs-3g" 3; "fusefat" 2; FUSE names ("fuseblk.ntfs", "fuse.exfat") by their subtype; else 7.
int32_t GetFileSystemCode(std::string_view fileSystemName);

// True when the code names a FAT file system with the 4 GiB file-size limit.
bool IsFatFileSystemCode(int32_t code);

// The first checked file of FAT_FILE_SIZE_LIMIT bytes or more below `root`, depth-first in
// sibling order, entering only nodes whose check state is not 0; null when there is none.
// Iterative: trees may be deeper than the stack allows.
CFileNode* FindCheckedLargeFile(CFileNode* root);

// False when a checked file of 4 GiB or more would go to a FAT destination. The
// destination's file system is only asked for once such a file is found.
bool CheckLargeFiles(CFileNode* root, const std::string& destination, IDestinationVolume& volume);

}  // namespace velmora
