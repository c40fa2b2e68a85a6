// The scan options a run's choices make, shared by the command line and the wizard.
#include "app/scan_setup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "raw/raw_type_catalogue.h"

namespace velmora {
namespace {

// Runs MakeScanOptions over a table of choices. Each row pairs the choices with the four option
// values they must give, and the one test body compares those four and then checks that no other
// option moved.
struct ChoiceRow {
  const char* name;
  ScanChoices choices;
  int32_t rawEnabled;
  int32_t rawOnly;
  int64_t rawMaxFileSize;
  std::vector<int32_t> rawTypeIds;  // empty: every catalogue type
};

class ScanChoicesTest : public testing::TestWithParam<ChoiceRow> {};

TEST_P(ScanChoicesTest, MakeTheOptions) {
  const ChoiceRow& row = GetParam();
  const ScanOptions options = MakeScanOptions(row.choices);
  EXPECT_EQ(options.rawEnabled, row.rawEnabled);
  EXPECT_EQ(options.rawOnly, row.rawOnly);
  EXPECT_EQ(options.rawMaxFileSize, row.rawMaxFileSize);
  EXPECT_EQ(options.rawTypeIds,
            row.rawTypeIds.empty() ? RawTypeCatalogue::Instance().AllTypeIds() : row.rawTypeIds);
  // Everything else keeps the defaults.
  ScanOptions rest = options;
  // Putting the four compared fields back to their defaults leaves a copy that equals a fresh
  // ScanOptions only if nothing else was changed. A new default for one of them has to be repeated
  // here.
  rest.rawEnabled = 1;
  rest.rawOnly = 0;
  rest.rawMaxFileSize = DEFAULT_RAW_MAX_FILE_SIZE;
  rest.rawTypeIds.clear();
  EXPECT_EQ(rest, ScanOptions{});
}

// TypesInTheirOrder gives 46 before 32, so sorting the ids upwards on the way would fail the row.
INSTANTIATE_TEST_SUITE_P(
    Rows, ScanChoicesTest,
    testing::Values(
        ChoiceRow{"Defaults", {}, 1, 0, DEFAULT_RAW_MAX_FILE_SIZE, {}},
        ChoiceRow{
            "RawOnly", {true, false, DEFAULT_RAW_MAX_FILE_SIZE, {}}, 1, 1, DEFAULT_RAW_MAX_FILE_SIZE, {}},
        ChoiceRow{"NoRaw", {false, true, DEFAULT_RAW_MAX_FILE_SIZE, {}}, 0, 0, DEFAULT_RAW_MAX_FILE_SIZE, {}},
        ChoiceRow{"TypesInTheirOrder", {false, false, 4096, {46, 32}}, 1, 0, 4096, {46, 32}}),
    [](const testing::TestParamInfo<ChoiceRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora
