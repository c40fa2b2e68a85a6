/*
 * Finds a built-in text by its number with a linear search over a constant table.
 */
#include "scan/scan_string_table.h"

namespace velmora {

namespace {

struct TextEntry {
  int32_t id;
  // Views a string literal, so it stays valid for the whole process.
  std::wstring_view text;
};

// The numbers have gaps (1602 is followed by 1604), so entries are matched by id and their order
// here does not matter.
constexpr TextEntry kTexts[] = {
    {TEXT_DISPOSE_RAW_FILES, L"Dispose RAW files..."},
    {TEXT_RAW_FILES, L"Raw Files"},
    {TEXT_READING_PARTITION_INFO, L"Reading partition information..."},
    {TEXT_BUILDING_FAT_TREE, L"Building FAT directory tree..."},
    {TEXT_BUILDING_FILES_TO_DIRECTORY, L"Building files to directory..."},
    {TEXT_CORRECTING_DIRECTORIES, L"Correcting directories..."},
    {TEXT_DISPOSING_LOST_FILES, L"Disposing lost files..."},
    {TEXT_READING_FAT_PARAMETERS, L"Reading FAT partition parameters..."},
    {TEXT_LOST_DIR, L"LOST DIR"},
    {TEXT_DIR_NUMBERED, L"DIR%d"},
    {TEXT_GET_NTFS_FILE_PROPERTIES, L"Get NTFS file properties..."},
    {TEXT_BUILDING_NTFS_TREE, L"Building NTFS directory tree..."},
    {TEXT_READING_NTFS_META, L"Reading NTFS meta information..."},
    {TEXT_LOST_FILES_NUMBERED, L"LostFiles%d"},
    {TEXT_LOST_FILES, L"LostFiles"},
};

}  // namespace

// Numbered names come back with their %d still in place; filling it in is left to the caller.
std::wstring_view LoadDefaultText(int32_t textId) {
  for (const TextEntry& entry : kTexts) {
    if (entry.id == textId) return entry.text;
  }
  return {};
}

}  // namespace velmora
