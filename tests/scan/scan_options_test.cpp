/*
 * Checks the settings a scan runs with, from their defaults to the controllers they call for. A
 * ScanOptions is filled first and handed to a ScanContext, which keeps its own values from then on
 * and also hands out folder numbers. FileSystemSwitch turns a number into a pointer to one field,
 * so the tests read, write and compare switches through it. Each test builds its own objects, so
 * their order does not matter.
 */
#include "scan/scan_options.h"

#include <gtest/gtest.h>

#include "scan/scan_context.h"

namespace velmora {
namespace {

TEST(ScanOptionsTest, DefaultsAreWhatEveryProcessStartsWith) {
  const ScanOptions options;
  EXPECT_EQ(options.rawEnabled, 1);
  EXPECT_EQ(options.rawOnly, 0);
  EXPECT_EQ(options.rawMaxFileSize, 50000000);
  EXPECT_EQ(options.rawPieceSearch, 1);
  EXPECT_TRUE(options.rawTypeIds.empty());
  EXPECT_EQ(ScanContext().Options(), options);
}

// A context keeps the options it was made with: what its maker changes afterwards (the
// wizard's settings dialog) reaches only the next scan's context.
TEST(ScanContextTest, KeepsItsOwnCopyOfTheOptions) {
  ScanOptions settings;
  settings.rawTypeIds = {3, 1, 2};
  settings.useSecondFAT = 0;
  const ScanContext context(settings);
  settings.rawTypeIds.clear();
  settings.useSecondFAT = 1;
  EXPECT_EQ(context.Options().rawTypeIds, (std::vector<int32_t>{3, 1, 2}));
  EXPECT_EQ(context.Options().useSecondFAT, 0);
  const ScanContext next(settings);
  EXPECT_TRUE(next.Options().rawTypeIds.empty());
}

// Made-up folder numbers count per scan, from 0, so that a second scan in the same process
// names its folders as a scan in a process of its own would.
TEST(ScanContextTest, ReconstructedFolderNumbersCountPerScan) {
  ScanContext first;
  ScanContext second;
  EXPECT_EQ(first.NextReconstructedDirNumber(), 0);
  EXPECT_EQ(first.NextReconstructedDirNumber(), 1);
  // The second context starts at 0 although the first has given out 0 and 1. The first then goes
  // on with 2, so neither disturbs the other.
  EXPECT_EQ(second.NextReconstructedDirNumber(), 0);
  EXPECT_EQ(first.NextReconstructedDirNumber(), 2);
}

TEST(ScanOptionsTest, FileSystemSwitchDefaultsByNumber) {
  const ScanOptions options;
  const int32_t expected[SCAN_FS_SWITCH_COUNT] = {1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 0};
  for (int32_t i = 0; i < SCAN_FS_SWITCH_COUNT; ++i) {
    SCOPED_TRACE(i);
    ASSERT_NE(options.FileSystemSwitch(i), nullptr);
    EXPECT_EQ(*options.FileSystemSwitch(i), expected[i]);
  }
  EXPECT_EQ(options.reserved, 0);
  EXPECT_EQ(options.FileSystemSwitch(-1), nullptr);
  EXPECT_EQ(options.FileSystemSwitch(SCAN_FS_SWITCH_COUNT), nullptr);
}

TEST(ScanOptionsTest, FileSystemSwitchReachesTheNamedFields) {
  ScanOptions options;
  // Compares addresses rather than values: several switches share the default 1, so a swapped pair
  // would go unnoticed.
  const std::pair<int32_t, int32_t*> named[] = {
      {0, &options.useBootSectors},  {3, &options.checkEntryDates},
      {4, &options.checkEntryTimes}, {6, &options.useFirstFAT},
      {7, &options.useSecondFAT},    {8, &options.readBitmapClusterCount},
      {9, &options.useMftPieces},    {10, &options.dropRecordsOutsidePieces}};
  for (const auto& [index, field] : named) {
    SCOPED_TRACE(index);
    EXPECT_EQ(options.FileSystemSwitch(index), field);
  }
}

TEST(ScanOptionsTest, CopyCarriesEveryField) {
  ScanOptions options;
  // Gives each switch its own value, 7 for number 0 and 17 for number 10, so a copy that mixed up
  // two of them would differ.
  for (int32_t i = 0; i < SCAN_FS_SWITCH_COUNT; ++i) *options.FileSystemSwitch(i) = 7 + i;
  options.reserved = 5;
  options.rawEnabled = 0;
  options.rawOnly = 1;
  options.rawMaxFileSize = 1LL << 40;
  options.rawTypeIds = {84, 1};
  const ScanOptions copy = options;
  EXPECT_EQ(copy, options);
  // Guards the comparison itself: an equality that ignored the changed fields would pass the line
  // above but fail here.
  EXPECT_NE(copy, ScanOptions{});
}

struct PlanRow {
  const char* name;
  int32_t rawEnabled;
  int32_t rawOnly;
  bool fileSystems;
  bool raw;
};

class ControllerPlanTest : public testing::TestWithParam<PlanRow> {};

TEST_P(ControllerPlanTest, ChoosesControllers) {
  ScanOptions options;
  options.rawEnabled = GetParam().rawEnabled;
  options.rawOnly = GetParam().rawOnly;
  EXPECT_EQ(WantsFileSystemControllers(options), GetParam().fileSystems);
  EXPECT_EQ(WantsRawController(options), GetParam().raw);
}

// The rows cover the four on/off pairs. rawOnly shuts out the file systems even when raw is off,
// so 0 and 1 leave no controller at all.
INSTANTIATE_TEST_SUITE_P(
    Options, ControllerPlanTest,
    testing::Values(PlanRow{"Defaults", 1, 0, true, true}, PlanRow{"RawOnly", 1, 1, false, true},
                    PlanRow{"NoRaw", 0, 0, true, false}, PlanRow{"RawOnlyButRawOff", 0, 1, false, false}),
    [](const testing::TestParamInfo<PlanRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora
