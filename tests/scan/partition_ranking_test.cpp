/*
 * Tests the three steps that turn scanned candidates into a proposed set of partitions:
 * NormalizeScores derives scores from evidence counts, SortByScore orders the list by them and
 * SelectPartitions flags the entries to take. The steps work in place on one SearchedPartitionList
 * and hand data on through the score and selected fields of its entries. The first three tests set
 * up a single step by hand, writing the scores directly where a step needs them. The last one runs
 * all three in order, because the scores must exist before sorting and selection can use them.
 */
#include "scan/partition_ranking.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "scan/fake_controller.h"

namespace velmora {
namespace {

using test::MakeCandidate;

// The expected scores weigh these as 30 per record, 2 per signature and 1 per bonus point.
struct Evidence {
  uint64_t records, signatures, bonus;
};

struct NormalizeRow {
  const char* name;
  std::vector<Evidence> candidates;
  std::vector<double> scores;
  friend std::ostream& operator<<(std::ostream& out, const NormalizeRow& row) { return out << row.name; }
};

class NormalizeScoresTest : public testing::TestWithParam<NormalizeRow> {};

TEST_P(NormalizeScoresTest, ScoresAreLogarithmsOfTheEvidenceOverTheBest) {
  SearchedPartitionList list;
  for (const Evidence& e : GetParam().candidates)
    list.push_back(MakeCandidate(0, 1, e.records, e.signatures, e.bonus));
  NormalizeScores(list);
  // Fatal on a mismatch, because the loop indexes the expected scores by list position.
  ASSERT_EQ(list.size(), GetParam().scores.size());
  for (size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_DOUBLE_EQ(list[i]->score, GetParam().scores[i]);
  }
}

// Logarithms of the sums in the table: 2 is one signature, 32 a record with two bonus points, and
// 35 a record, a signature and three bonus points (30 + 2 + 3).
const double kLn2 = std::log(2.0);
const double kLn32 = std::log(32.0);
const double kLn35 = std::log(35.0);

// Sums of 0 and 1 enter the division as they are, not as logarithms. Since ln 1 is 0, a list whose
// best sum is 1 would otherwise divide by zero; {0, 0, 1} against a best of 35 gives 1 / ln 35. In
// the last row 30 times the record count does not fit 64 bits, so the sum is held at the largest
// uint64_t.
INSTANTIATE_TEST_SUITE_P(
    Lists, NormalizeScoresTest,
    testing::Values(
        NormalizeRow{"Empty", {}, {}},
        NormalizeRow{"BestIsOneKeepsTheValues", {{0, 0, 1}, {0, 0, 0}, {0, 0, 1}}, {1.0, 0.0, 1.0}},
        NormalizeRow{"AllZero", {{0, 0, 0}, {0, 0, 0}}, {0.0, 0.0}},
        NormalizeRow{"WeightsOfTheEvidence",
                     {{1, 1, 3}, {1, 0, 2}, {0, 1, 0}, {0, 0, 1}},
                     {1.0, kLn32 / kLn35, kLn2 / kLn35, 1.0 / kLn35}},
        NormalizeRow{"SaturatesInsteadOfWrapping",
                     {{std::numeric_limits<uint64_t>::max() / 2, 0, 0}, {0, 0, 2}},
                     {1.0, kLn2 / std::log(static_cast<double>(std::numeric_limits<uint64_t>::max()))}}),
    [](const testing::TestParamInfo<NormalizeRow>& info) { return std::string(info.param.name); });

TEST(SortByScoreTest, HighestFirstAndEqualScoresKeepTheirOrder) {
  SearchedPartitionList list;
  // The start sector carries the original index, so 1, 4, 0, 2, 5, 3 shows that ties stay in input
  // order, which std::sort would not guarantee.
  const double scores[] = {0.5, 1.0, 0.5, 0.0, 1.0, 0.5};
  for (size_t i = 0; i < std::size(scores); ++i) {
    list.push_back(MakeCandidate(i, 1, 0));
    list.back()->score = scores[i];
  }
  SortByScore(list);
  std::vector<uint64_t> order;
  for (const auto& c : list) order.push_back(c->startSector);
  EXPECT_EQ(order, (std::vector<uint64_t>{1, 4, 0, 2, 5, 3}));
}

struct Candidate {
  uint64_t start, count;
  double score;
};

struct SelectRow {
  const char* name;
  uint64_t deviceSectors;
  std::vector<Candidate> candidates;  // in sorted order, as the scan hands them over
  // Expected flags by list position; selection must leave the order alone.
  std::vector<uint32_t> selected;
  friend std::ostream& operator<<(std::ostream& out, const SelectRow& row) { return out << row.name; }
};

class SelectPartitionsTest : public testing::TestWithParam<SelectRow> {};

TEST_P(SelectPartitionsTest, PicksTheBestThatDoNotOverlap) {
  SearchedPartitionList list;
  for (const Candidate& c : GetParam().candidates) {
    list.push_back(MakeCandidate(c.start, c.count, 0));
    list.back()->score = c.score;
  }
  SelectPartitions(list, GetParam().deviceSectors);
  std::vector<uint32_t> selected;
  for (const auto& c : list) selected.push_back(c->selected);
  EXPECT_EQ(selected, GetParam().selected);
}

constexpr uint64_t kU64Max = std::numeric_limits<uint64_t>::max();

// Ranges are half-open, so 0..400 and 400..600 touch without overlapping. An end past the device
// is cut first: 800 + 400 becomes 800..1000, which still blocks 900..950 but not 0..800. The cut
// must also survive wrapping: kU64Max - 10 + 20 would wrap to 9 and seem to end before it starts.
INSTANTIATE_TEST_SUITE_P(
    Lists, SelectPartitionsTest,
    testing::Values(
        SelectRow{"EqualScoresOverlapFirstWins", 1000, {{100, 400, 1.0}, {300, 400, 1.0}}, {1, 0}},
        SelectRow{"BetterScoreLaterInTheList", 1000, {{100, 400, 0.5}, {300, 400, 0.9}}, {0, 1}},
        SelectRow{"DisjointBothSelected", 1000, {{0, 500, 1.0}, {500, 500, 0.3}}, {1, 1}},
        // A source cut short: the volume starts inside it and runs past its end.
        SelectRow{"PastTheDeviceEndSelected", 1000, {{800, 201, 1.0}, {0, 100, 0.2}}, {1, 1}},
        SelectRow{"PastTheDeviceEndStillNoOverlap",
                  1000,
                  {{800, 400, 1.0}, {900, 50, 0.5}, {0, 800, 0.4}},
                  {1, 0, 1}},
        SelectRow{"StartingAtTheDeviceEndNeverSelected", 1000, {{1000, 10, 1.0}}, {0}},
        SelectRow{
            "EndOverflowingIsCutAtTheDeviceEnd", kU64Max, {{kU64Max - 10, 20, 1.0}, {0, 100, 0.5}}, {1, 1}},
        SelectRow{"ZeroScoreNeverSelected", 1000, {{0, 100, 1.0}, {200, 100, 0.0}}, {1, 0}},
        SelectRow{"InsideAnotherIsDropped", 1000, {{0, 1000, 1.0}, {10, 10, 0.8}}, {1, 0}},
        SelectRow{"FillsTheGapsLeftAndRight",
                  1000,
                  {{400, 200, 1.0}, {0, 400, 0.5}, {350, 100, 0.4}, {600, 400, 0.3}},
                  {1, 1, 0, 1}},
        SelectRow{"EmptyDevice", 0, {{0, 1, 1.0}}, {0}}),
    [](const testing::TestParamInfo<SelectRow>& info) { return std::string(info.param.name); });

TEST(SelectPartitionsTest, BestOneOfScoreNormalisationStaysUnselectedAtZero) {
  SearchedPartitionList list;
  // One bonus point makes this sum and score 1, while the next candidate scores 0. That one
  // overlaps nothing and lies inside the 1000 sectors, so its zero score alone keeps it out.
  list.push_back(MakeCandidate(0, 100, 0, 0, 1));
  list.push_back(MakeCandidate(100, 100, 0, 0, 0));
  NormalizeScores(list);
  SortByScore(list);
  SelectPartitions(list, 1000);
  EXPECT_EQ(list[0]->startSector, 0u);
  EXPECT_EQ(list[0]->selected, 1u);
  EXPECT_EQ(list[1]->selected, 0u);
}

}  // namespace
}  // namespace velmora
