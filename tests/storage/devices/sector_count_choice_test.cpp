#include "storage/devices/sector_count_choice.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// A geometry of 1000 cylinders x 255 x 63: G = 16,065,000 sectors, one cylinder Y = 16,065.
constexpr uint64_t G = 16065000;
constexpr uint64_t Y = 16065;

struct ChoiceCase {
  const char* name;
  std::optional<uint64_t> length;
  uint64_t c0;
  uint64_t c1;
  uint64_t expected;
};

class SectorCountChoiceTest : public testing::TestWithParam<ChoiceCase> {};

TEST_P(SectorCountChoiceTest, Chooses) {
  const ChoiceCase& c = GetParam();
  SectorCountFacts facts;
  facts.geometrySectors = G;
  facts.cylinderSectors = Y;
  facts.lengthSectors = c.length;
  facts.capacity0 = c.c0;
  facts.capacity1 = c.c1;
  EXPECT_EQ(ChooseSectorCount(facts), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SectorCountChoiceTest,
    testing::Values(ChoiceCase{"LengthAboveGeometryWins", G + 5000, 0, 0, G + 5000},
                    ChoiceCase{"LengthEqualToGeometryWins", G, G + 7, G + 7, G},
                    ChoiceCase{"LengthMayExceedOneCylinder", G + 10 * Y, 0, 0, G + 10 * Y},
                    ChoiceCase{"NoLengthBothTargetsAgree", std::nullopt, G + 100, G + 100, G + 100},
                    ChoiceCase{"NoLengthExactlyOneCylinderMoreKeepsGeometry", std::nullopt, G + Y, G + Y, G},
                    ChoiceCase{"NoLengthCapacityEqualToGeometryKeepsGeometry", std::nullopt, G, G, G},
                    ChoiceCase{"NoLengthCapacityBelowGeometryKeepsGeometry", std::nullopt, G - 1, 0, G},
                    ChoiceCase{"NoLengthNoCapacityKeepsGeometry", std::nullopt, 0, 0, G},
                    ChoiceCase{"OnlyTargetZeroAnswers", std::nullopt, G + 1, 0, G + 1},
                    ChoiceCase{"OnlyTargetOneAnswers", std::nullopt, 0, G + Y - 1, G + Y - 1},
                    ChoiceCase{"TargetZeroOutOfRangeTargetOneTaken", std::nullopt, G + 2 * Y, G + 3, G + 3},
                    ChoiceCase{"TargetsDisagreeBothInRangeTargetZeroWins", std::nullopt, G + 10, G + 20,
                               G + 10},
                    ChoiceCase{"LengthBelowGeometryAsksCapacity", G - 100, G + 50, 0, G + 50},
                    ChoiceCase{"LengthBelowGeometryNoCapacityKeepsGeometry", G - 100, 0, 0, G}),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return info.param.name; });

TEST(SectorCountChoice, DisksOf2TiBAndMoreKeepTheirFullCount) {
  SectorCountFacts facts;
  facts.cylinderSectors = 255 * 63;
  facts.geometrySectors = (uint64_t{6} << 32) / facts.cylinderSectors * facts.cylinderSectors;
  facts.lengthSectors = uint64_t{6} << 32;  // 12 TiB
  EXPECT_EQ(ChooseSectorCount(facts), uint64_t{6} << 32);
}

TEST(SectorCountChoice, ReadCapacityIsAskedOnlyWhenTheLengthFallsShort) {
  SectorCountFacts facts;
  facts.geometrySectors = G;
  facts.lengthSectors = G;
  EXPECT_FALSE(NeedsReadCapacity(facts));
  facts.lengthSectors = G - 1;
  EXPECT_TRUE(NeedsReadCapacity(facts));
  facts.lengthSectors.reset();
  EXPECT_TRUE(NeedsReadCapacity(facts));
}

}  // namespace
}  // namespace velmora
