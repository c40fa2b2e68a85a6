// The progress dialogs' arithmetic: the bar's unit, the time-left estimate and the clocks.
#include "app/screens/progress_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/save_progress_text.h"

namespace velmora {
namespace {

// Checks the numbers behind the progress windows: scaling a range or a byte count to a bar,
// estimating the time left, and writing times and sizes as text. Each function is called with
// plain values and judged by its result alone, so the tests share no state and can run in any
// order. The cases sit mostly at the edges: empty and reversed ranges, the last value before a
// unit changes, and sizes large enough to overflow a careless product.
struct UnitCase {
  const char* name;
  uint64_t first;
  uint64_t last;
  int64_t unit;
};

class ProgressUnitTest : public ::testing::TestWithParam<UnitCase> {};

// The unit is a power of ten by which the range is divided. 1001 steps need 10, and 10010 need
// 100, because 10010 / 10 = 1001 is still over 1000. Empty and reversed ranges give 1, so the
// result can be used as a divisor.
TEST_P(ProgressUnitTest, KeepsTheBarAtMost1000) {
  const UnitCase& c = GetParam();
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
  // With nothing done there is no rate yet, and the answer is 0 in place of a division by zero.
  EXPECT_EQ(TimeLeftMs(1000, 0, 5000), 0);
  // 250 of 1000 took 10000 ms, so the remaining 750 take 10000 * 750 / 250 = 30000 ms.
  EXPECT_EQ(TimeLeftMs(1000, 250, 10000), 30000);
  EXPECT_EQ(TimeLeftMs(1000, 1000, 10000), 0);
  // A whole 2 TB disk in 512-byte sectors does not overflow.
  EXPECT_GT(TimeLeftMs(int64_t{4} << 30, 1, 1000), 0);
}

struct ClockCase {
  const char* name;
  int64_t ms;
  const char* text;
};

class ClockTest : public ::testing::TestWithParam<ClockCase> {};

// Every progress window writes its times as hours, then two-digit minutes and seconds.
TEST_P(ClockTest, HoursThenTwoDigitMinutesAndSeconds) {
  // 3723000 ms is 3600 + 120 + 3 seconds, written 1:02:03. Hours are not folded into days, so 100
  // hours stay 100.
  EXPECT_EQ(FormatClock(GetParam().ms), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Times, ClockTest,
                         ::testing::Values(ClockCase{"Zero", 0, "0:00:00"},
                                           ClockCase{"FiveSeconds", 5000, "0:00:05"},
                                           ClockCase{"PartsOfASecondDropped", 59999, "0:00:59"},
                                           ClockCase{"OneOfEach", 3723000, "1:02:03"},
                                           ClockCase{"Days", 100LL * 3600 * 1000, "100:00:00"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SavedSizeCase {
  const char* name;
  uint64_t bytes;
  const char* text;
};

class SavedSizeTest : public ::testing::TestWithParam<SavedSizeCase> {};

TEST_P(SavedSizeTest, UsesTheLargestUnitReached) {
  EXPECT_EQ(FormatSavedSize(GetParam().bytes), GetParam().text);
}

// One byte below 2^30 would round to 1024.00 MB, so it is expected as 1.00 GB. 5 << 29 is two and
// a half times 2^30.
INSTANTIATE_TEST_SUITE_P(Sizes, SavedSizeTest,
                         ::testing::Values(SavedSizeCase{"Zero", 0, "0 B"},
                                           SavedSizeCase{"BelowKilo", 1023, "1023 B"},
                                           SavedSizeCase{"Kilo", 1024, "1.00 KB"},
                                           SavedSizeCase{"Mega", 3 << 20, "3.00 MB"},
                                           SavedSizeCase{"JustBelowGiga", (uint64_t{1} << 30) - 1, "1.00 GB"},
                                           SavedSizeCase{"Giga", uint64_t{5} << 29, "2.50 GB"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SaveBarCase {
  const char* name;
  uint64_t total;
  uint64_t saved;
  int maximum;
  int position;
};

class SaveBarTest : public ::testing::TestWithParam<SaveBarCase> {};

// The total picks the unit for both values, or position and maximum would not match. For 3 GiB the
// maximum is 3072, and 1 GiB saved stands at 1024. An empty save gives 1 of 1, a full bar, and a
// saved count above the total is held at the maximum.
TEST_P(SaveBarTest, BytesBelowAGibibyteMebibytesFromThere) {
  const SaveBarCase& c = GetParam();
  EXPECT_EQ(SaveBarMaximum(c.total), c.maximum);
  EXPECT_EQ(SaveBarPosition(c.saved, c.total), c.position);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, SaveBarTest,
    ::testing::Values(SaveBarCase{"Nothing", 0, 0, 1, 1}, SaveBarCase{"Bytes", 1000, 250, 1000, 250},
                      SaveBarCase{"LastByteRange", (1 << 30) - 1, 1 << 20, (1 << 30) - 1, 1 << 20},
                      SaveBarCase{"Mebibytes", uint64_t{3} << 30, uint64_t{1} << 30, 3072, 1024},
                      // 8 TiB still fits the bar's int.
                      SaveBarCase{"Huge", uint64_t{8} << 40, uint64_t{4} << 40, 8 << 20, 4 << 20},
                      SaveBarCase{"CountedTooMany", 1000, 1512, 1000, 1000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SaveTimeLeft, CalculatingForFiveSecondsThenRoundedUp) {
  EXPECT_EQ(SaveSecondsLeft(1000, 500, 4999), std::nullopt);
  // A minute has passed but nothing is saved, so there is no rate to estimate from.
  EXPECT_EQ(SaveSecondsLeft(1000, 0, 60000), std::nullopt);
  // The other 500 bytes need another 5000 ms, and one second is added to the whole seconds: 5 + 1
  // = 6. The same rule gives 1 when nothing is left, and 10800 + 1 for the large save below, whose
  // product of bytes left and milliseconds exceeds a signed 64-bit integer.
  EXPECT_EQ(SaveSecondsLeft(1000, 500, 5000), std::optional<int64_t>(6));
  EXPECT_EQ(SaveSecondsLeft(1000, 1000, 9000), std::optional<int64_t>(1));
  // A 4 TiB save an hour in: no overflow.
  EXPECT_EQ(SaveSecondsLeft(uint64_t{4} << 40, uint64_t{1} << 40, 3600000), std::optional<int64_t>(10801));
}

}  // namespace
}  // namespace velmora
