/*
 * Pins down texts and counters that are looked up by number, and the values fresh objects start
 * with. Each text id goes through both LoadText on a callback and LoadDefaultText, which must
 * agree. A statistic's number leads to the address of its counter and to its name. Numbers outside
 * the tables give an empty text or a null counter.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "scan/dir_build_callback.h"
#include "scan/scan_string_table.h"
#include "scan/search_statistics.h"
#include "scan/searched_partition_info.h"
#include "support/recording_callbacks.h"

namespace velmora {
namespace {

// GoogleTest prints a row through the operator below, so a failure message shows the id.
struct TextRow {
  int32_t id;
  const wchar_t* text;
  friend std::ostream& operator<<(std::ostream& out, const TextRow& row) { return out << row.id; }
};

class DefaultTextTest : public testing::TestWithParam<TextRow> {};

TEST_P(DefaultTextTest, LoadTextGivesTheEnglishText) {
  test::RecordingBuildCallback callback;
  // Starts non-empty so that ids without a text, such as 1603, 0 and -1, prove that LoadText
  // clears the target rather than leaving it alone.
  std::wstring text = L"stale";
  callback.LoadText(&text, GetParam().id);
  EXPECT_EQ(text, GetParam().text);
  EXPECT_EQ(LoadDefaultText(GetParam().id), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DefaultTextTest,
    testing::Values(TextRow{1501, L"Dispose RAW files..."}, TextRow{1502, L"Raw Files"},
                    TextRow{1601, L"Reading partition information..."},
                    TextRow{1602, L"Building FAT directory tree..."},
                    TextRow{1604, L"Building files to directory..."},
                    TextRow{1605, L"Correcting directories..."}, TextRow{1606, L"Disposing lost files..."},
                    TextRow{1607, L"Reading FAT partition parameters..."}, TextRow{1608, L"LOST DIR"},
                    TextRow{1609, L"DIR%d"}, TextRow{1610, L"Get NTFS file properties..."},
                    TextRow{1702, L"Building NTFS directory tree..."},
                    TextRow{1703, L"Reading NTFS meta information..."}, TextRow{1704, L"LostFiles%d"},
                    TextRow{1705, L"LostFiles"}, TextRow{1603, L""}, TextRow{0, L""}, TextRow{-1, L""}),
    [](const testing::TestParamInfo<TextRow>& info) {
      // Test names cannot hold a minus sign, so 1501 becomes Id1501 but -1 becomes Negative. Names
      // must be unique within the suite, so a second negative id would clash.
      return info.param.id < 0 ? std::string("Negative") : "Id" + std::to_string(info.param.id);
    });

TEST(DirBuildCallbackTest, DefaultTotalAndStopOperations) {
  test::RecordingBuildCallback callback;
  EXPECT_EQ(callback.GetProgressTotal(), 1);
  EXPECT_EQ(callback.SetProgressTotal(500), 0);
  // The total set above is not kept: 500 goes in, 1 still comes out.
  EXPECT_EQ(callback.GetProgressTotal(), 1);
  EXPECT_EQ(callback.IsStopRequested(), 0);
  callback.LoadText(nullptr, 1502);  // no target: nothing happens
}

TEST(SearchStatisticsTest, CountersByNumberAndName) {
  SearchStatistics stats;
  const char* names[] = {"partitionTableCount",  "fatBootRecordCount",  "fatFolderCount",
                         "fatFolderPartCount",   "ntfsBootRecordCount", "ntfsFileRecordCount",
                         "filesIdentifiedCount", "totalFilesFound"};
  const uint64_t* fields[] = {&stats.partitionTableCount,  &stats.fatBootRecordCount,
                              &stats.fatFolderCount,       &stats.fatFolderPartCount,
                              &stats.ntfsBootRecordCount,  &stats.ntfsFileRecordCount,
                              &stats.filesIdentifiedCount, &stats.totalFilesFound};
  for (int32_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    // Compares addresses, because equal counter values could hide two swapped numbers.
    EXPECT_EQ(stats.Counter(i), fields[i]);
    EXPECT_STREQ(SearchStatisticName(i), names[i]);
  }
  for (int32_t i = 8; i < SEARCH_STATISTICS_COUNT; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(stats.Counter(i), &stats.chunkCounters[static_cast<size_t>(i - 8)]);
    // The name carries the overall number, not the array index: counter 8 is chunkCounters[0] but
    // is called chunkCounter8.
    EXPECT_EQ(SearchStatisticName(i), "chunkCounter" + std::to_string(i));
  }
  EXPECT_EQ(stats.Counter(16), nullptr);
  EXPECT_EQ(stats.Counter(-1), nullptr);
  EXPECT_STREQ(SearchStatisticName(16), "");
}

TEST(SearchedPartitionInfoTest, FreshCandidate) {
  const CSearchedPartitionInfo candidate;
  EXPECT_EQ(candidate.GetInfoKind(), 3);
  EXPECT_EQ(candidate.fileSystemType, 7);
  EXPECT_EQ(candidate.bonusPoints, 1u);
  EXPECT_EQ(candidate.selected, 0u);
  EXPECT_EQ(candidate.score, 0.0);
}

}  // namespace
}  // namespace velmora
