// File-system type numbers, their display names, and the MBR partition type bytes that name
// them.
#pragma once

#include <cstdint>

namespace velmora {

enum FileSystemType : int32_t {
  FS_FAT12 = 0,
  FS_FAT16 = 1,
  FS_FAT32 = 2,
  FS_NTFS = 3,
  FS_RAW = 6,
  FS_UNKNOWN = 7,
  FS_EXFAT = 8,
  FS_BITLOCKER = 9,
};

// "FAT12", "FAT16", "FAT32", "NTFS", "RAW", "UNKNOWN", "exFAT", "BITLOCKER"; any value without
// a name of its own is "UNKNOWN".
const char* GetFileSystemName(int32_t type);

// 0x01, 0x11 FAT12; 0x04, 0x06, 0x0E, 0x14, 0x16, 0x1E FAT16; 0x0B, 0x0C, 0x1B FAT32;
// 0x07, 0x17 NTFS; anything else unknown.
FileSystemType MBRTypeToFileSystem(uint8_t typeByte);

}  // namespace velmora
