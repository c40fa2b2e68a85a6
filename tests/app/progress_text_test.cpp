// The progress dialogs' arithmetic: the bar's unit, the time-left estimate and the clocks.
#include "app/progress_text.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

struct UnitCase {
  const char* name;
  uint64_t first;
  uint64_t last;
  int64_t unit;
};

class ProgressUnitTest : public ::testing::TestWithParam<UnitCase> {};

TEST_P(ProgressUnitTest, KeepsTheBarAtMost1000) {
  const UnitCase& c = GetParam();
  // In these rows the unit is the smallest power of ten that brings last - first to 1000 or less:
  // 10010 / 10 is 1001, still too many, so it becomes 100. An empty or reversed range gives 1.
  EXPECT_EQ(ProgressUnit(c.first, c.last), c.unit);
}

INSTANTIATE_TEST_SUITE_P(Ranges, ProgressUnitTest,
                         ::testing::Values(UnitCase{"Small", 0, 1000, 1}, UnitCase{"JustAbove", 0, 1001, 10},
                                           UnitCase{"Offset", 500, 1500, 1},
                                           UnitCase{"TenThousand", 0, 10000, 10},
                                           UnitCase{"AboveTenThousand", 0, 10010, 100},
                                           UnitCase{"Empty", 7, 7, 1}, UnitCase{"Reversed", 9, 3, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TimeLeft, EstimatesFromTheRateSoFar) {
  // Nothing done yet means no rate to go by, and the answer is 0.
  EXPECT_EQ(TimeLeftMs(1000, 0, 5000), 0);
  // A quarter took 10 s, so the other three quarters take 30 s.
  EXPECT_EQ(TimeLeftMs(1000, 250, 10000), 30000);
  EXPECT_EQ(TimeLeftMs(1000, 1000, 10000), 0);
  // A whole 2 TB disk in 512-byte sectors does not overflow.
  EXPECT_GT(TimeLeftMs(int64_t{4} << 30, 1, 1000), 0);
}

TEST(Clocks, ScanAndBuildFormats) {
  EXPECT_EQ(FormatClock(0), "0:0:0");
  EXPECT_EQ(FormatClock(3723000), "1:2:3");
  // The 999 ms left over are dropped, not rounded up to the next second.
  EXPECT_EQ(FormatClockPadded(3723999), "01:02:03");
  EXPECT_EQ(FormatClockPadded(59000), "00:00:59");
}

}  // namespace
}  // namespace velmora
