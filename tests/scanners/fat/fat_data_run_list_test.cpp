/*
 * Checks how a file's first cluster and size become data runs, with a small in-memory FAT in place
 * of one on disk. Live files follow their chain and may be stretched over free clusters when it
 * ends early; deleted files are laid out by a guess that uses the table only to step over clusters
 * in use. Further tests check when the result counts as a whole chain and which clusters get
 * marked as used. Run positions and use bits are both cluster numbers minus 2.
 */
#include "scanners/fat/fat_data_run_list.h"

#include <gtest/gtest.h>

#include <map>

#include "raw/cluster_use_bit_map.h"
#include "scanners/fat/fat_table.h"

namespace velmora::test {
namespace {

// A FAT given entry by entry; every other entry is free.
class MapTable : public IFATTable {
 public:
  explicit MapTable(std::map<uint32_t, uint32_t> entries) : entries_(std::move(entries)) {}
  // A cluster missing from the map reads as 0, the FAT value for a free cluster, so rows list only
  // the entries that matter.
  uint32_t GetNextCluster(uint32_t cluster) override {
    const auto it = entries_.find(cluster);
    return it == entries_.end() ? 0 : it->second;
  }

 private:
  std::map<uint32_t, uint32_t> entries_;
};

struct RunRow {
  const char* name;
  std::map<uint32_t, uint32_t> fat;
  // When false, the builder gets a null table and has to lay the file out without any chain.
  bool withTable;
  uint32_t firstCluster;
  int64_t size;
  bool deleted;
  std::vector<DataRun> runs;  // in clusters minus 2; empty: no extents at all
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of its raw
// bytes in failure messages.
void PrintTo(const RunRow& row, std::ostream* os) { *os << row.name; }

class DataRunTest : public ::testing::TestWithParam<RunRow> {};

// 4,096-byte clusters (8 sectors) on a volume of 80,000 sectors: 10,000 clusters.
TEST_P(DataRunTest, Extents) {
  const RunRow& r = GetParam();
  MapTable table(r.fat);
  // The clusters are numbered 2 to 10,001, so the last valid run position is 9,999. A run from
  // cluster 9,990 starts at 9,988 and has room for 12 clusters.
  const FATVolumeGeometry volume{8, 80000};
  auto list =
      BuildFATDataRuns(r.withTable ? &table : nullptr, volume, r.firstCluster, r.size, r.deleted, nullptr);
  // No extents means a null list, not an empty one, so this case has to return before the list is
  // dereferenced below.
  if (r.runs.empty()) {
    EXPECT_EQ(list, nullptr);
    return;
  }
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(std::vector<DataRun>(list->GetRuns().begin(), list->GetRuns().end()), r.runs);
}

// Sizes round up to whole clusters: 12,000 bytes need three and 16,000 need four. In
// deleted_guess_skips_all_ones a file of three clusters starts at 100, steps over 101 and goes on
// with 102 and 103, giving {98, 1} and {100, 2}. A loop ends the runs at the first repeated
// cluster, and no stretch follows: self_loop_yields_its_cluster_once keeps one cluster although 11
// and 12 are free. In chain_growing_into_an_earlier_run cluster 9 becomes a run of its own at the
// end, since runs keep file order and are not merged by position.
INSTANTIATE_TEST_SUITE_P(
    Files, DataRunTest,
    ::testing::Values(
        RunRow{
            "contiguous_chain", {{10, 11}, {11, 12}, {12, FAT_CHAIN_END}}, true, 10, 12000, false, {{8, 3}}},
        RunRow{"fragmented_chain",
               {{10, 11}, {11, 40}, {40, 41}, {41, FAT_CHAIN_END}},
               true,
               10,
               16000,
               false,
               {{8, 2}, {38, 2}}},
        RunRow{"chain_ending_early_is_stretched",
               {{10, 11}, {11, FAT_CHAIN_END}},
               true,
               10,
               5 * 4096,
               false,
               {{8, 5}}},
        // The stretch takes only clusters the table leaves free: here cluster 12 starts
        // another file's chain, so an entry claiming 0xFFFFFFFF bytes keeps its own two.
        RunRow{"stretch_stops_at_another_files_chain",
               {{10, 11}, {11, FAT_CHAIN_END}, {12, 13}, {13, FAT_CHAIN_END}},
               true,
               10,
               0xFFFFFFFF,
               false,
               {{8, 2}}},
        RunRow{"stretch_over_free_clusters_ends_at_the_volume_end",
               {{9990, FAT_CHAIN_END}},
               true,
               9990,
               0xFFFFFFFF,
               false,
               {{9988, 12}}},
        RunRow{"deleted_guess_skips_all_ones",
               {{101, FAT_ALL_ONES}},
               true,
               100,
               10000,
               true,
               {{98, 1}, {100, 2}}},
        RunRow{"deleted_guess_skips_chain_ends",
               {{101, FAT_CHAIN_END}},
               true,
               100,
               10000,
               true,
               {{98, 1}, {100, 2}}},
        // A photo written into two gaps around a kept two-cluster file (clusters 102, 103).
        RunRow{"deleted_guess_skips_a_live_chain",
               {{102, 103}, {103, FAT_CHAIN_END}},
               true,
               100,
               4 * 4096,
               true,
               {{98, 2}, {102, 2}}},
        RunRow{"deleted_guess_skips_bad_clusters",
               {{101, FAT_LAST_LINK}},
               true,
               100,
               8192,
               true,
               {{98, 1}, {100, 1}}},
        RunRow{"deleted_guess_keeps_a_reused_first_cluster",
               {{100, FAT_CHAIN_END}},
               true,
               100,
               8192,
               true,
               {{98, 2}}},
        // FAT32 keeps four reserved bits above the cluster number; they do not allocate.
        RunRow{"deleted_guess_ignores_reserved_bits", {{101, 0xF0000000}}, true, 100, 8192, true, {{98, 2}}},
        RunRow{"deleted_without_table_is_contiguous", {}, false, 100, 10000, true, {{98, 3}}},
        RunRow{"live_without_table_stretches_first_run", {}, false, 100, 10000, false, {{98, 3}}},
        RunRow{"self_loop_yields_its_cluster_once", {{10, 10}}, true, 10, 3 * 4096, false, {{8, 1}}},
        RunRow{"two_cluster_loop_yields_each_once",
               {{10, 20}, {20, 10}},
               true,
               10,
               3 * 4096,
               false,
               {{8, 1}, {18, 1}}},
        RunRow{"loop_with_an_impossible_size_ends_at_the_loop",
               {{10, 11}, {11, 12}, {12, 10}},
               true,
               10,
               0xFFFFFFF0,
               false,
               {{8, 3}}},
        RunRow{"chain_running_back_into_an_earlier_run",
               {{10, 11}, {11, 40}, {40, 41}, {41, 11}},
               true,
               10,
               int64_t{1} << 32,
               false,
               {{8, 2}, {38, 2}}},
        RunRow{"chain_growing_into_an_earlier_run",
               {{10, 11}, {11, 40}, {40, 9}, {9, 10}},
               true,
               10,
               int64_t{1} << 32,
               false,
               {{8, 2}, {38, 1}, {7, 1}}},
        RunRow{"size_past_the_volume", {}, false, 10, int64_t{1} << 40, false, {}},
        RunRow{"first_cluster_past_the_volume", {}, false, 20000, 100, false, {}},
        RunRow{"deleted_guess_stops_at_volume_end", {}, true, 10001, 3 * 4096, true, {{9999, 1}}},
        RunRow{"empty_file", {}, true, 0, 0, false, {}},
        RunRow{"first_cluster_1", {}, true, 1, 100, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Whether the runs are a whole chain: the start-cluster candidates trust a live file's first
// cluster only then.
struct ChainRow {
  const char* name;
  std::map<uint32_t, uint32_t> fat;
  bool withTable;
  int64_t size;
  bool deleted;
  bool complete;
};

void PrintTo(const ChainRow& row, std::ostream* os) { *os << row.name; }

class ChainCompleteTest : public ::testing::TestWithParam<ChainRow> {};

TEST_P(ChainCompleteTest, SaysWhetherTheChainCoversTheSize) {
  const ChainRow& r = GetParam();
  MapTable table(r.fat);
  const FATVolumeGeometry volume{8, 80000};
  auto list = BuildFATDataRuns(r.withTable ? &table : nullptr, volume, 10, r.size, r.deleted, nullptr);
  // Every row here must yield runs, so a null list is a failure and not an expected result as in
  // the extents table.
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->ChainComplete(), r.complete);
}

// Only a chain that reaches its end mark and covers the size is whole. ends_early has two linked
// clusters where five are needed, so it is not whole even though the extents are stretched to
// five. first_cluster_free fails although 100 bytes fit in one cluster, because the entry of
// cluster 10 is 0 and not an end mark.
INSTANTIATE_TEST_SUITE_P(
    Chains, ChainCompleteTest,
    ::testing::Values(
        ChainRow{"whole_chain", {{10, 11}, {11, 12}, {12, FAT_CHAIN_END}}, true, 12000, false, true},
        ChainRow{"whole_fragmented_chain",
                 {{10, 11}, {11, 40}, {40, 41}, {41, FAT_CHAIN_END}},
                 true,
                 16000,
                 false,
                 true},
        ChainRow{"one_cluster", {{10, FAT_CHAIN_END}}, true, 100, false, true},
        ChainRow{"ends_early", {{10, 11}, {11, FAT_CHAIN_END}}, true, 5 * 4096, false, false},
        ChainRow{"first_cluster_free", {}, true, 100, false, false},
        ChainRow{"loops", {{10, 11}, {11, 10}}, true, 5 * 4096, false, false},
        ChainRow{"no_table", {}, false, 100, false, false},
        ChainRow{"deleted_guess", {}, true, 100, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DataRunUseBits, ChainsAreMarkedGuessesAreNot) {
  MapTable table({{10, 11}, {11, FAT_CHAIN_END}});
  const FATVolumeGeometry volume{8, 80000};
  ClusterUseBits bits(10003);
  // The returned runs are dropped, as only the marks matter: 8,192 bytes from cluster 10 set bits
  // 8 and 9.
  BuildFATDataRuns(&table, volume, 10, 8192, false, &bits);
  BuildFATDataRuns(&table, volume, 50, 8192, true, &bits);
  EXPECT_TRUE(bits.Test(8));
  EXPECT_TRUE(bits.Test(9));
  EXPECT_FALSE(bits.Test(10));
  EXPECT_FALSE(bits.Test(48));
  // Has to come after the check that bit 48 is clear, because all three calls share the same bits
  // and this one sets it.
  BuildFATDataRuns(nullptr, volume, 50, 8192, true, &bits);
  EXPECT_TRUE(bits.Test(48)) << "a deleted file laid out without a table is marked";
}

}  // namespace
}  // namespace velmora::test
