// The numbers that describe a found file: attribute word, state bits, check states and the
// mask of meaningful properties.
#pragma once

#include <cstdint>

namespace velmora {

// A Windows FILETIME in UTC: 100-ns ticks since 1601-01-01; 0 means unknown.
using FileTime = uint64_t;

// The attribute word is the Windows file attribute set, except that 0x40 means encrypted.
inline constexpr uint16_t ATTR_READONLY = 0x01;
inline constexpr uint16_t ATTR_HIDDEN = 0x02;
inline constexpr uint16_t ATTR_SYSTEM = 0x04;
inline constexpr uint16_t ATTR_VOLUME_LABEL = 0x08;
inline constexpr uint16_t ATTR_DIRECTORY = 0x10;
inline constexpr uint16_t ATTR_ARCHIVE = 0x20;
inline constexpr uint16_t ATTR_ENCRYPTED = 0x40;
inline constexpr uint16_t ATTR_REPARSE_POINT = 0x400;
inline constexpr uint16_t ATTR_COMPRESSED = 0x800;

// State bits (GetState). An existing file has state 0.
inline constexpr uint8_t FILE_STATE_DELETED = 0x01;
// Reserved for raw items; the browser treats it like FILE_STATE_RAW.
inline constexpr uint8_t FILE_STATE_RAW_ITEM = 0x02;
inline constexpr uint8_t FILE_STATE_LOST = 0x08;
inline constexpr uint8_t FILE_STATE_RAW = 0x10;
inline constexpr uint8_t FILE_STATE_RECONSTRUCTED = 0x20;
// A deleted file whose clusters are a guess: its chain is gone, so its extents were laid out
// from its first cluster through the free clusters that follow (the bit only qualifies 0x01).
inline constexpr uint8_t FILE_STATE_GUESSED_EXTENTS = 0x40;
// A second place offered for a file whose first cluster is in doubt: a carved file of its
// type, at a cluster that agrees with the entry's in the low 16 bits, that fits its size
// (FAT32 keeps the high 16 bits elsewhere in the entry). Set together with 0x01: the entry
// does not say the file lies there.
inline constexpr uint8_t FILE_STATE_GUESSED_LOCATION = 0x04;
// A deleted file whose name's first letter, lost with the deletion, was guessed from the
// names around it (the bit only qualifies 0x01).
inline constexpr uint8_t FILE_STATE_GUESSED_NAME = 0x80;

// Check states. CHECK_TOGGLE is only ever a request to ApplyCheckState.
inline constexpr uint8_t CHECK_NONE = 0;
inline constexpr uint8_t CHECK_PARTIAL = 1;
inline constexpr uint8_t CHECK_FULL = 2;
inline constexpr uint8_t CHECK_TOGGLE = 3;

// PropertyMask (GetValidFields): which properties mean something. 0x01, 0x80 and 0x100
// are set by implementations and read by nobody.
inline constexpr uint32_t PROP_SIZE = 0x02;
inline constexpr uint32_t PROP_ATTRIBUTES = 0x04;
inline constexpr uint32_t PROP_CREATION_TIME = 0x08;
inline constexpr uint32_t PROP_MODIFICATION_TIME = 0x10;
inline constexpr uint32_t PROP_ACCESS_TIME = 0x20;
inline constexpr uint32_t PROP_STATE = 0x40;
inline constexpr uint32_t PROP_ALL_FILE_SYSTEM = 0xFF;  // NTFS and FAT properties
inline constexpr uint32_t PROP_ALL_RAW = 0x1C7;         // carved files: no times

// The FileSystemType a node reports when no volume root is above it.
inline constexpr int32_t FILE_TREE_UNKNOWN_FILE_SYSTEM = 7;

}  // namespace velmora
