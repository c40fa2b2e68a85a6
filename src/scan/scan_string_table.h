// The English step texts and folder names that the tree builders load by number. A language
// file may replace them; these are the texts used when nothing replaces them.
#pragma once

#include <cstdint>
#include <string_view>

namespace velmora {

inline constexpr int32_t TEXT_DISPOSE_RAW_FILES = 1501;
inline constexpr int32_t TEXT_RAW_FILES = 1502;
inline constexpr int32_t TEXT_READING_PARTITION_INFO = 1601;
inline constexpr int32_t TEXT_BUILDING_FAT_TREE = 1602;
inline constexpr int32_t TEXT_BUILDING_FILES_TO_DIRECTORY = 1604;
inline constexpr int32_t TEXT_CORRECTING_DIRECTORIES = 1605;
inline constexpr int32_t TEXT_DISPOSING_LOST_FILES = 1606;
inline constexpr int32_t TEXT_READING_FAT_PARAMETERS = 1607;
inline constexpr int32_t TEXT_LOST_DIR = 1608;
inline constexpr int32_t TEXT_DIR_NUMBERED = 1609;
inline constexpr int32_t TEXT_GET_NTFS_FILE_PROPERTIES = 1610;
inline constexpr int32_t TEXT_BUILDING_NTFS_TREE = 1702;
inline constexpr int32_t TEXT_READING_NTFS_META = 1703;
inline constexpr int32_t TEXT_LOST_FILES_NUMBERED = 1704;
inline constexpr int32_t TEXT_LOST_FILES = 1705;

// The text with that number, or an empty view for a number the table does not hold.
std::wstring_view LoadDefaultText(int32_t textId);

}  // namespace velmora
