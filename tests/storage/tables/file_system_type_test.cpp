/*
 * Pins down three lookups: file-system number to display name, MBR type byte to file-system
 * number, and GPT type GUID to known or unknown. The first two exist both as free functions and as
 * members of CPartitionTableAnalyze, and the tests expect the same answers from either form. The
 * tests share no state.
 */
#include "storage/tables/file_system_type.h"

#include <gtest/gtest.h>

#include "storage/tables/gpt_types.h"
#include "storage/tables/partition_table_analyze.h"

namespace velmora {
namespace {

TEST(FileSystemType, DisplayNames) {
  // The gaps 4, 5 and 7 and the out-of-range values 10 and -1 must all give UNKNOWN, so a caller
  // may pass a number it has not checked.
  const struct {
    int32_t type;
    const char* name;
  } rows[] = {{0, "FAT12"}, {1, "FAT16"},   {2, "FAT32"}, {3, "NTFS"},      {4, "UNKNOWN"},  {5, "UNKNOWN"},
              {6, "RAW"},   {7, "UNKNOWN"}, {8, "exFAT"}, {9, "BITLOCKER"}, {10, "UNKNOWN"}, {-1, "UNKNOWN"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.type);
    EXPECT_STREQ(GetFileSystemName(row.type), row.name);
    EXPECT_STREQ(CPartitionTableAnalyze::GetFileSystemName(row.type), row.name);
  }
}

TEST(FileSystemType, MbrTypeBytes) {
  int counts[10] = {};
  for (int b = 0; b < 256; ++b) {
    const FileSystemType t = MBRTypeToFileSystem(static_cast<uint8_t>(b));
    // These two must be ASSERTs, placed before the increment: they end the test before a bad value
    // can index outside counts.
    ASSERT_GE(t, 0);
    ASSERT_LT(t, 10);
    ++counts[t];
  }
  EXPECT_EQ(counts[FS_FAT12], 2);
  EXPECT_EQ(counts[FS_FAT16], 6);
  EXPECT_EQ(counts[FS_FAT32], 3);
  EXPECT_EQ(counts[FS_NTFS], 2);
  // The recognised bytes add up to 2 + 6 + 3 + 2 = 13. The rows below name all 13, so together
  // with these counts they fix the whole mapping: a newly recognised byte changes a total here.
  EXPECT_EQ(counts[FS_UNKNOWN], 256 - 13);
  const struct {
    uint8_t byte;
    FileSystemType type;
  } rows[] = {{0x01, FS_FAT12}, {0x11, FS_FAT12}, {0x04, FS_FAT16}, {0x06, FS_FAT16},   {0x0E, FS_FAT16},
              {0x14, FS_FAT16}, {0x16, FS_FAT16}, {0x1E, FS_FAT16}, {0x0B, FS_FAT32},   {0x0C, FS_FAT32},
              {0x1B, FS_FAT32}, {0x07, FS_NTFS},  {0x17, FS_NTFS},  {0x05, FS_UNKNOWN}, {0x83, FS_UNKNOWN}};
  for (const auto& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.byte));
    EXPECT_EQ(CPartitionTableAnalyze::MBRTypeToFileSystem(row.byte), row.type);
  }
}

TEST(GptTypes, TableHas52CanonicalRows) {
  ASSERT_EQ(KnownGPTTypes().size(), 52u);
  for (const KnownGPTType& t : KnownGPTTypes()) {
    SCOPED_TRACE(t.guid);
    const std::string text = t.guid;
    ASSERT_EQ(text.size(), 36u);
    for (size_t i = 0; i < text.size(); ++i) {
      // The dashes split the text 8-4-4-4-12. The other positions must be digits or upper-case
      // letters, the same form FormatGPTGuid is expected to produce in the next test.
      if (i == 8 || i == 13 || i == 18 || i == 23) {
        EXPECT_EQ(text[i], '-');
      } else {
        EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(text[i])) && !std::islower(text[i]));
      }
    }
  }
}

TEST(GptTypes, GuidTextFromDiskBytes) {
  // EFI system partition type as it lies in a GPT entry.
  const uint8_t esp[16] = {0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11,
                           0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B};
  // The first three fields are little-endian on disk, so 28 73 2A C1 reads as C12A7328, while the
  // last eight bytes keep their order.
  const std::optional<std::string> text = FormatGPTGuid(esp, 0);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "C12A7328-F81F-11D2-BA4B-00A0C93EC93B");
  EXPECT_TRUE(IsKnownGPTType(*text));
  // A well-formed GUID that is not listed is refused, and so is a listed one with its last
  // character cut off.
  EXPECT_FALSE(IsKnownGPTType("0FC63DAF-8483-4772-8E79-3D69D8477DE4"));
  EXPECT_FALSE(IsKnownGPTType("C12A7328-F81F-11D2-BA4B-00A0C93EC93"));
  // Starting at byte 1 leaves 15 bytes, one too few for a GUID, so no text comes back.
  EXPECT_FALSE(FormatGPTGuid(esp, 1));
}

}  // namespace
}  // namespace velmora
