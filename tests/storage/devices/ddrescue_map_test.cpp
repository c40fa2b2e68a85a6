/*
 * Checks that ddrescue map text and CDdrescueMap agree in both directions. Parse turns text into
 * ordered blocks, Set changes the blocks, and Format writes them back as text that Parse accepts.
 * A parse gives a map or an error string, so the tests look at parsed.map before they use it.
 * Positions and sizes are in bytes; SectorRanges converts them to sectors of a given size. Damaged
 * text goes through a table, where a refusal must leave no map and name the line at fault.
 */
#include "storage/devices/ddrescue_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

// A failed parse is reported with its reason and then gives an empty list, so the caller's
// comparison fails as well and a missing map is never dereferenced.
std::vector<MapBlock> BlocksOf(const std::string& text) {
  const DdrescueMapParse parsed = CDdrescueMap::Parse(text);
  EXPECT_TRUE(parsed.map) << parsed.error;
  return parsed.map ? parsed.map->Blocks() : std::vector<MapBlock>{};
}

TEST(DdrescueMap, ReadsWhatDdrescueWrites) {
  const std::string text =
      "# Mapfile. Created by GNU ddrescue version 1.27\n"
      "# current_pos  current_status  current_pass\n"
      "0x000F0000     +               1\n"
      "#      pos        size  status\n"
      "0x00000000  0x00000400  +\n"
      "0x00000400  0x00000200  -\n"
      "0x00000600  0x000FFA00  +\n";
  const DdrescueMapParse parsed = CDdrescueMap::Parse(text);
  ASSERT_TRUE(parsed.map) << parsed.error;
  EXPECT_EQ(parsed.map->currentPos, 0xF0000);
  EXPECT_EQ(parsed.map->currentStatus, '+');
  EXPECT_EQ(parsed.map->currentPass, 1);
  EXPECT_EQ(parsed.map->Blocks(),
            (std::vector<MapBlock>{{0, 0x400, '+'}, {0x400, 0x200, '-'}, {0x600, 0xFFA00, '+'}}));
  // The extent is the end of the last block: 0x600 + 0xFFA00 = 0x100000.
  EXPECT_EQ(parsed.map->Extent(), 0x100000);
  EXPECT_EQ(parsed.map->Bytes(MAP_BAD_SECTOR), 0x200);
}

TEST(DdrescueMap, TakesDecimalOctalTrailingCommentsAndOldStatusLines) {
  // ddrescue reads numbers as C does and older versions wrote no pass.
  EXPECT_EQ(BlocksOf("0 ?\n0 1024 + # first\n02000 0x200 -\n"),
            (std::vector<MapBlock>{{0, 1024, '+'}, {1024, 512, '-'}}));
}

TEST(DdrescueMap, AFirstBlockPastZeroLeavesTheStartNotTried) {
  // The text says nothing about bytes 0 to 0x1FF, and the parse adds a '?' block for them so that
  // the list starts at 0. Only a missing start is filled in this way; a gap between two blocks is
  // an error.
  EXPECT_EQ(BlocksOf("0x0 ? 1\n0x200 0x400 +\n"),
            (std::vector<MapBlock>{{0, 0x200, '?'}, {0x200, 0x400, '+'}}));
}

// The name becomes part of the GoogleTest test name, so it may hold only letters, digits and
// underscores and must be unique in the table.
struct DamagedMapCase {
  const char* name;
  const char* text;
  const char* error;  // the start of the reason
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DamagedMapCase.
void PrintTo(const DamagedMapCase& c, std::ostream* os) { *os << c.name; }

class DamagedDdrescueMap : public ::testing::TestWithParam<DamagedMapCase> {};

TEST_P(DamagedDdrescueMap, IsRefusedWhole) {
  const DdrescueMapParse parsed = CDdrescueMap::Parse(GetParam().text);
  EXPECT_FALSE(parsed.map);
  // rfind with position 0 can match only at the start, so this is a prefix test: the line number
  // and the first words are fixed, the rest of the message is free.
  EXPECT_EQ(parsed.error.rfind(GetParam().error, 0), 0u) << parsed.error;
}

INSTANTIATE_TEST_SUITE_P(
    Maps, DamagedDdrescueMap,
    ::testing::Values(
        DamagedMapCase{"Empty", "", "line 1: no status line"},
        DamagedMapCase{"CommentsOnly", "# a\n# b\n", "line 3: no status line"},
        DamagedMapCase{"Gap", "0 ?\n0 0x400 +\n0x600 0x200 -\n", "line 3: the block does not start"},
        DamagedMapCase{"Overlap", "0 ?\n0 0x400 +\n0x200 0x200 -\n", "line 3: the block does not start"},
        DamagedMapCase{"UnknownStatus", "0 ?\n0 0x400 x\n", "line 2: the status 'x'"},
        DamagedMapCase{"StatusOnlyForTheStatusLine", "0 ?\n0 0x400 F\n", "line 2: the status 'F'"},
        DamagedMapCase{"BadNumber", "0 ?\n0x0 0x40g +\n", "line 2: the size '0x40g'"},
        DamagedMapCase{"NegativeNumber", "0 ?\n-1 0x400 +\n", "line 2: the position '-1'"},
        DamagedMapCase{"Overflow", "0 ?\n0 0x8000000000000000 +\n", "line 2: the size"},
        DamagedMapCase{"EndPastTheLargestPosition", "0 ?\n0x7000000000000000 0x7000000000000000 +\n",
                       "line 2: the block ends past"},
        DamagedMapCase{"ShortBlockLine", "0 ?\n0 0x400\n", "line 2: a block line needs"},
        DamagedMapCase{"LongBlockLine", "0 ?\n0 0x400 + +\n", "line 2: a block line needs"},
        DamagedMapCase{"CutStatusLine", "0x0\n", "line 1: the status line needs"},
        DamagedMapCase{"BadPass", "0 ? zero\n", "line 1: the pass 'zero'"},
        DamagedMapCase{"BinaryGarbage", "\x7f\x45LF\x01\x02 ?\n", "line 1: the position"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DdrescueMap, SetSplitsAndMergesNeighbours) {
  // A map made from a size starts as one '?' block over the whole length.
  CDdrescueMap map(0x1000);
  map.Set(0x400, 0x200, MAP_RESCUED);
  map.Set(0x600, 0x200, MAP_RESCUED);
  EXPECT_EQ(map.Blocks(), (std::vector<MapBlock>{{0, 0x400, '?'}, {0x400, 0x400, '+'}, {0x800, 0x800, '?'}}));
  // This lies inside the rescued block 0x400 to 0x7FF and splits it in two. The next two calls
  // then fill the outer areas, and each joins the rescued piece it touches.
  map.Set(0x500, 0x100, MAP_BAD_SECTOR);
  map.Set(0, 0x400, MAP_RESCUED);
  map.Set(0x800, 0x800, MAP_RESCUED);
  EXPECT_EQ(map.Blocks(), (std::vector<MapBlock>{{0, 0x500, '+'}, {0x500, 0x100, '-'}, {0x600, 0xA00, '+'}}));
  // With the middle rescued, all three blocks have the same status and become one: 0x500 + 0x100 +
  // 0xA00 = 0x1000.
  map.Set(0x500, 0x100, MAP_RESCUED);
  EXPECT_EQ(map.Blocks(), (std::vector<MapBlock>{{0, 0x1000, '+'}}));
  // A range that starts at the end of the map is not refused but makes the map longer: 0x1000 +
  // 0x200 = 0x1200.
  map.Set(0x1000, 0x200, MAP_BAD_SECTOR);
  EXPECT_EQ(map.Extent(), 0x1200);
}

TEST(DdrescueMap, FormatsAsDdrescueAndReadsBack) {
  CDdrescueMap map(0x100000);
  map.Set(0, 0x400, MAP_RESCUED);
  map.Set(0x400, 0x200, MAP_BAD_SECTOR);
  map.currentPos = 0x600;
  const std::string text = map.Format({"Mapfile. Created by a test"});
  EXPECT_EQ(text,
            "# Mapfile. Created by a test\n"
            "# current_pos  current_status  current_pass\n"
            "0x00000600     ?               1\n"
            "#      pos        size  status\n"
            "0x00000000  0x00000400  +\n"
            "0x00000400  0x00000200  -\n"
            "0x00000600  0x000FFA00  ?\n");
  const DdrescueMapParse back = CDdrescueMap::Parse(text);
  ASSERT_TRUE(back.map) << back.error;
  EXPECT_EQ(back.map->Blocks(), map.Blocks());
  EXPECT_EQ(back.map->currentPos, 0x600);
}

TEST(DdrescueMap, ACommentStaysOneLine) {
  CDdrescueMap map(0x400);
  // Line breaks in a comment become '?'. Otherwise the text after the newline would stand on a
  // line of its own and be parsed as data ahead of the real status line.
  const std::string text = map.Format({"Command line: velmora image /tmp/a\n0x0 0x400 +\rb"});
  EXPECT_EQ(text.substr(0, text.find('\n')), "# Command line: velmora image /tmp/a?0x0 0x400 +?b");
  const DdrescueMapParse back = CDdrescueMap::Parse(text);
  ASSERT_TRUE(back.map) << back.error;
  EXPECT_EQ(back.map->Blocks(), (std::vector<MapBlock>{{0, 0x400, '?'}}));
}

TEST(DdrescueMap, SectorsHoldingAnyByteOfAStatus) {
  CDdrescueMap map(0x2000);
  map.Set(0, 0x2000, MAP_RESCUED);
  map.Set(0x500, 0x10, MAP_BAD_SECTOR);  // inside sector 2
  map.Set(0x800, 0x400, MAP_NON_TRIED);  // sectors 4 and 5
  // With false as the last argument a sector counts if any of its bytes has another status; with
  // true, if any byte has the given one. Byte 0x500 lies in sector 2 (0x400 to 0x5FF), so 16 bad
  // bytes are enough to report that whole sector.
  EXPECT_EQ(map.SectorRanges(0, 16, 512, MAP_RESCUED, false), (std::vector<SectorRange>{{2, 1}, {4, 2}}));
  EXPECT_EQ(map.SectorRanges(0, 16, 512, MAP_BAD_SECTOR, true), (std::vector<SectorRange>{{2, 1}}));
  // The window covers sectors 3 and 4 only, so the range {4, 2} is cut to {4, 1}.
  EXPECT_EQ(map.SectorRanges(3, 2, 512, MAP_RESCUED, false), (std::vector<SectorRange>{{4, 1}}));
  // Past the map's end nothing was tried.
  EXPECT_EQ(map.SectorRanges(15, 3, 512, MAP_RESCUED, false), (std::vector<SectorRange>{{16, 2}}));
}

}  // namespace
}  // namespace velmora
