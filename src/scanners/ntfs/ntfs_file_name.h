// The values of the $FILE_NAME (0x30) and $STANDARD_INFORMATION (0x10) attributes.
// Offsets are those of docs/formats/ntfs.md.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "filetree/file_flags.h"
#include "storage/devices/byte_reader.h"

namespace velmora {

inline constexpr uint8_t NTFS_NAMESPACE_POSIX = 0;
inline constexpr uint8_t NTFS_NAMESPACE_WIN32 = 1;
inline constexpr uint8_t NTFS_NAMESPACE_DOS = 2;
inline constexpr uint8_t NTFS_NAMESPACE_WIN32_AND_DOS = 3;
inline constexpr uint32_t NTFS_FILE_NAME_DIRECTORY = 0x10000000;

struct NtfsFileName {
  uint64_t parentRecord = 0;  // low 48 bits of the parent reference
  FileTime creationTime = 0;
  uint64_t realSize = 0;
  uint32_t flags = 0;
  uint8_t nameSpace = 0;
  std::u16string name;
};

// Parses a file-name value; nullopt when the value is too short for its header or its name.
std::optional<NtfsFileName> ParseFileName(ByteSpan value);

struct NtfsStandardInformation {
  FileTime creationTime = 0;
  FileTime modificationTime = 0;
  FileTime accessTime = 0;
  uint32_t attributes = 0;
};

// Parses a standard-information value (the first 36 bytes); nullopt when it is shorter.
std::optional<NtfsStandardInformation> ParseStandardInformation(ByteSpan value);

}  // namespace velmora
