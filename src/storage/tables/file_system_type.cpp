/*
 * Maps file-system numbers to display names and MBR type bytes to file-system numbers, with
 * unknown as the answer for whatever has no case.
 */
#include "storage/tables/file_system_type.h"

namespace velmora {

const char* GetFileSystemName(int32_t type) {
  switch (type) {
    case FS_FAT12:
      return "FAT12";
    case FS_FAT16:
      return "FAT16";
    case FS_FAT32:
      return "FAT32";
    case FS_NTFS:
      return "NTFS";
    case FS_RAW:
      return "RAW";
    case FS_EXFAT:
      return "exFAT";
    case FS_BITLOCKER:
      return "BITLOCKER";
    default:
      return "UNKNOWN";
  }
}

FileSystemType MBRTypeToFileSystem(uint8_t typeByte) {
  switch (typeByte) {
    case 0x01:
    case 0x11:
      return FS_FAT12;
    case 0x04:
    case 0x06:
    case 0x0E:
    case 0x14:
    case 0x16:
    case 0x1E:
      return FS_FAT16;
    case 0x0B:
    case 0x0C:
    case 0x1B:
      return FS_FAT32;
    // Types 0x10 higher are the hidden forms: 0x17 is hidden 0x07. exFAT volumes also use 0x07, so
    // the byte is only a hint.
    case 0x07:
    case 0x17:
      return FS_NTFS;
    default:
      return FS_UNKNOWN;
  }
}

}  // namespace velmora
