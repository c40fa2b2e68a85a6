/*
 * Checks the helpers that turn raw device descriptor data into short printable fields.
 * CleanDescriptorString trims a padded string, BusTypeName maps a bus number to a text, and
 * CopyDescriptorField puts a string into a fixed-size char array. The copy has to cut, terminate
 * and clear by itself, because the array may hold old bytes.
 */
#include "storage/devices/disk_descriptor_info.h"

#include <gtest/gtest.h>

#include <cstring>

namespace velmora {
namespace {

struct CleanCase {
  const char* name;
  std::string raw;
  std::string expected;
};

class CleanDescriptorTest : public testing::TestWithParam<CleanCase> {};

TEST_P(CleanDescriptorTest, Cleans) { EXPECT_EQ(CleanDescriptorString(GetParam().raw), GetParam().expected); }

// The cut at a double space keeps the first of the two spaces, so "A  B  C" gives "A " and not
// "A". The explicit length 11 in EndsAtNul keeps the NUL inside the string; without it the
// constructor would stop there and the case would test nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, CleanDescriptorTest,
    testing::Values(CleanCase{"WordThenPaddingKeepsOneSpace", "Ultra  more padding   ", "Ultra "},
                    CleanCase{"OnlySpacesIsEmpty", "        ", ""}, CleanCase{"EmptyStaysEmpty", "", ""},
                    CleanCase{"SingleSpacesInsideStay", "SanDisk Ultra Fit", "SanDisk Ultra Fit"},
                    CleanCase{"TrailingSingleSpaceStays", "USB ", "USB "},
                    CleanCase{"LeadingSpacesSkipped", "   Kingston", "Kingston"},
                    // ATA serial numbers are right-justified: the number must survive.
                    CleanCase{"RightJustifiedSerialSurvives", "        WD-WCAV12345678", "WD-WCAV12345678"},
                    CleanCase{"CutAtFirstDoubleSpace", "A  B  C", "A "},
                    CleanCase{"EndsAtNul", std::string("Card\0  junk", 11), "Card"}),
    [](const testing::TestParamInfo<CleanCase>& info) { return info.param.name; });

TEST(BusTypeName, NamesTheKnownBusesOnly) {
  // Numbers without a name give an empty string, not a null pointer: EXPECT_STREQ tells the two
  // apart.
  const struct {
    uint32_t bus;
    const char* name;
  } rows[] = {{0, ""},
              {1, "SCSI Disk Device"},
              {2, "ATAPI Bus"},
              {3, "ATA Bus"},
              {4, "1394 Disk Device"},
              {5, "SSA Disk Device"},
              {6, "FIBER Disk Device"},
              {7, "USB Device"},
              {8, "RAID Disk Device"},
              {9, ""},
              {15, ""},
              {0xFFFFFFFF, ""}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.bus);
    EXPECT_STREQ(BusTypeName(row.bus), row.name);
  }
}

TEST(CopyDescriptorField, NeverWritesPastTheField) {
  // The guard follows the field without padding, as both are char arrays, so the first byte
  // written too far lands in it.
  struct {
    char field[DESCRIPTOR_FIELD_SIZE];
    char guard[8];
  } block;
  std::memset(&block, 'G', sizeof block);
  CopyDescriptorField(block.field, std::string(550, 'x'));
  EXPECT_EQ(std::strlen(block.field), DESCRIPTOR_FIELD_SIZE - 1);
  for (char c : block.guard) EXPECT_EQ(c, 'G');
}

TEST(CopyDescriptorField, ClearsWhatWasThereBefore) {
  char field[DESCRIPTOR_FIELD_SIZE];
  std::memset(field, 'z', sizeof field);
  CopyDescriptorField(field, "ab");
  EXPECT_STREQ(field, "ab");
  // The last byte was 'z', so this holds only if the copy clears the whole field and not just the
  // byte after "ab".
  EXPECT_EQ(field[DESCRIPTOR_FIELD_SIZE - 1], '\0');
}

}  // namespace
}  // namespace velmora
