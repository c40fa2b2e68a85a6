// The search engine with stand-in checkers: which sectors it proposes and probes, in which
// order, what it skips, and how it stops.
#include "partsearch/lost_partition_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <vector>

#include "support/memory_dev.h"

namespace velmora {
namespace {

using test::FaultyDev;
using test::MemoryDev;

// Records every sector it is asked about; recognises the sectors it was given, as volumes
// of the given size.
class StubChecker : public IPartitionFileSystemSearchController {
 public:
  void SetDevice(IStorageDev* device) override { device_ = device; }
  bool CheckBootSector(const uint8_t*, int64_t s, LostPartitionRecord& record) override {
    // Noted before the lookup, so refused sectors are listed too; tests read both the order and
    // the repeats from this list.
    asked.push_back(s);
    for (const auto& [start, count] : volumes) {
      if (start == s) {
        record.startSector = s;
        record.sectorCount = count;
        record.fileSystemType = FS_FAT32;
        // The same sector as the start: the stub never reports a volume found through a backup.
        record.bootSectorAt = s;
        return true;
      }
    }
    return false;
  }

  std::vector<int64_t> asked;
  std::vector<std::pair<int64_t, int64_t>> volumes;
  IStorageDev* device_ = nullptr;
};

// Counts progress steps and can cancel after a set number of them. The default of -1 never
// cancels, while 0 cancels before the first step.
class StubCallback : public IPartitionSearchCallback {
 public:
  bool IsCancelled() override { return cancelAfter >= 0 && steps >= cancelAfter; }
  void StepProgress() override { ++steps; }
  void OnPartitionFound(LostPartitionRecord record) override { found.push_back(record.startSector); }

  int64_t cancelAfter = -1;
  int64_t steps = 0;
  std::vector<int64_t> found;
};

// Walks the merged proposals by feeding each one back in. NextProposal has to return a sector
// strictly after its argument, with -1 giving the first, or this loop would not end.
std::vector<int64_t> Proposals(CLostPartitionSearch& search, int64_t below) {
  std::vector<int64_t> out;
  for (int64_t s = search.NextProposal(-1); s < below; s = search.NextProposal(s)) out.push_back(s);
  return out;
}

// One disk size and geometry with the proposals expected below a limit; the limit keeps the lists
// short on a disk of 40000 sectors.
struct ProposalCase {
  const char* name;
  int64_t sectors;
  int64_t heads;
  int64_t sectorsPerTrack;
  int64_t below;  // proposals below this are compared
  std::vector<int64_t> expected;
};

class ProposalTest : public ::testing::TestWithParam<ProposalCase> {};

TEST_P(ProposalTest, MergesEveryRuleIntoOneAscendingSequence) {
  const auto& c = GetParam();
  MemoryDev device(c.sectors);
  CLostPartitionSearch search;
  search.SetDevice(&device);
  search.CreateAlgorithms(c.heads, c.sectorsPerTrack);
  EXPECT_EQ(Proposals(search, c.below), c.expected);
}

// The rules behind the numbers: each multiple of 2048 sectors (1 MiB), of 240 x 63 = 15120 and of
// 255 x 63 = 16065. A reported 4 x 16 geometry adds multiples of 64. Sectors named by several
// rules, such as 0, are listed once.
INSTANTIATE_TEST_SUITE_P(
    Rules, ProposalTest,
    ::testing::Values(
        ProposalCase{"NoGeometryMiBAndBothCylinderRules",
                     40000,
                     0,
                     0,
                     17000,
                     {0, 2048, 4096, 6144, 8192, 10240, 12288, 14336, 15120, 16065, 16384}},
        // A reported geometry of 255 x 63 proposes nothing the 255-head rule does not.
        ProposalCase{"ReportedGeometrySameAs255Heads",
                     40000,
                     255,
                     63,
                     17000,
                     {0, 2048, 4096, 6144, 8192, 10240, 12288, 14336, 15120, 16065, 16384}},
        ProposalCase{"ReportedSmallGeometryAddsItsCylinders", 40000, 4, 16, 300, {0, 64, 128, 192, 256}},
        // Half a geometry is no geometry.
        ProposalCase{"HeadsWithoutSectorsPerTrackAddNothing", 40000, 16, 0, 5000, {0, 2048, 4096}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LostPartitionSearchTest, CylinderRulesAloneProbeA16064SectorDiskAtZeroAnd15120Only) {
  MemoryDev device(16064);
  CLostPartitionSearch search;
  search.SetDevice(&device);
  // Algorithms are handed over to the search, while checkers are passed as plain pointers and stay
  // the test's own, so they have to outlive Run.
  search.AddAlgorithm(std::make_unique<CPartitionSearchAccordingTo255Head>(16064));
  search.AddAlgorithm(std::make_unique<CPartitionSearchAccordingTo240Head>(16064));
  StubChecker checker;
  search.AddChecker(&checker);
  StubCallback callback;
  search.Run(&callback);
  EXPECT_TRUE(search.IsDone());
  // 255 x 63 = 16065 is past the end of this disk and 240 x 63 = 15120 is inside it. Both rules
  // name sector 0, yet it is probed once.
  EXPECT_EQ(checker.asked, (std::vector<int64_t>{0, 15120}));
}

struct ProbeCase {
  const char* name;
  int64_t heads;
  int64_t sectorsPerTrack;
  std::vector<int64_t> expectedBelow5000;
};

class ProbeTest : public ::testing::TestWithParam<ProbeCase> {};

// Sector 0 first; each proposal once; with a reported geometry also one track later.
TEST_P(ProbeTest, ProbesEachProposalOnceInOrder) {
  const auto& c = GetParam();
  MemoryDev device(20000);
  CLostPartitionSearch search;
  search.SetDevice(&device);
  search.CreateAlgorithms(c.heads, c.sectorsPerTrack);
  StubChecker checker;
  search.AddChecker(&checker);
  StubCallback callback;
  search.Run(&callback);
  std::vector<int64_t> below;
  // Only the sectors below 5000 are compared one by one; the check for repeats further down covers
  // the whole run, including 16065, which both the reported geometry and the 255-head rule name.
  for (int64_t s : checker.asked) {
    if (s < 5000) below.push_back(s);
  }
  EXPECT_EQ(below, c.expectedBelow5000);
  const std::set<int64_t> distinct(checker.asked.begin(), checker.asked.end());
  EXPECT_EQ(distinct.size(), checker.asked.size());
}

// One track is 63 sectors, so the second case also expects 0 + 63, 2048 + 63 = 2111 and 4096 + 63
// = 4159.
INSTANTIATE_TEST_SUITE_P(Geometries, ProbeTest,
                         ::testing::Values(ProbeCase{"WithoutGeometry", 0, 0, {0, 2048, 4096}},
                                           ProbeCase{"With255x63", 255, 63, {0, 63, 2048, 2111, 4096, 4159}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LostPartitionSearchTest, AFoundVolumeIsSkippedPastAndReportedOnce) {
  MemoryDev device(40000);
  CLostPartitionSearch search;
  search.SetDevice(&device);
  search.CreateAlgorithms(0, 0);
  StubChecker first, second;
  // Covers sectors 2048 up to but not including 12048, so the proposals from 4096 to 10240 are
  // passed over and 12288 is the next multiple of 2048 to be probed.
  first.volumes = {{2048, 10000}};
  // A second checker that would recognise the same volume again further on.
  second.volumes = {{2048, 10000}, {20480, 100}};
  search.AddChecker(&first);
  search.AddChecker(&second);
  StubCallback callback;
  search.Run(&callback);
  // Both checkers know the volume at 2048, but it is reported once. The search still goes on
  // behind it, and 20480 is found by the second checker alone.
  EXPECT_EQ(callback.found, (std::vector<int64_t>{2048, 20480}));
  for (int64_t s : first.asked) {
    EXPECT_FALSE(s > 2048 && s < 12048) << "probed " << s << " inside the found volume";
  }
}

TEST(LostPartitionSearchTest, CancelledBeforeTheFirstProposalFindsNothing) {
  MemoryDev device(40000);
  CLostPartitionSearch search;
  search.SetDevice(&device);
  search.CreateAlgorithms(255, 63);
  StubChecker checker;
  // A volume in the very first sector probed: a single probe before the cancel check would show up
  // in the results.
  checker.volumes = {{0, 100}};
  search.AddChecker(&checker);
  StubCallback callback;
  callback.cancelAfter = 0;
  search.Run(&callback);
  // A cancelled run counts as done, unlike one that had no device.
  EXPECT_TRUE(search.IsDone());
  EXPECT_TRUE(checker.asked.empty());
  EXPECT_TRUE(callback.found.empty());
}

TEST(LostPartitionSearchTest, CancellingStopsAfterTheCurrentProposalAndKeepsWhatWasFound) {
  MemoryDev device(400000);
  CLostPartitionSearch search;
  search.SetDevice(&device);
  search.CreateAlgorithms(0, 0);
  StubChecker checker;
  checker.volumes = {{2048, 100}, {300000, 100}};
  search.AddChecker(&checker);
  StubCallback callback;
  // Steps are counted per proposal, also for the one that gives a volume: 0, 2048 and 4096 make
  // three, and the cancel takes effect before 6144.
  callback.cancelAfter = 3;
  search.Run(&callback);
  EXPECT_EQ(checker.asked, (std::vector<int64_t>{0, 2048, 4096}));
  EXPECT_EQ(callback.found, (std::vector<int64_t>{2048}));
}

TEST(LostPartitionSearchTest, UnreadableSectorsAreSkippedAndTheSearchGoesOn) {
  FaultyDev device(10000, 2048, 2048);  // 2048 and 4096-1 unreadable
  CLostPartitionSearch search;
  search.SetDevice(&device);
  search.CreateAlgorithms(0, 0);
  StubChecker checker;
  search.AddChecker(&checker);
  StubCallback callback;
  search.Run(&callback);
  // Sector 2048 is proposed but never handed to the checker, because a checker sees only sectors
  // that could be read.
  EXPECT_EQ(checker.asked, (std::vector<int64_t>{0, 4096, 6144, 8192}));
}

TEST(LostPartitionSearchTest, RunWithoutDeviceReturnsAtOnce) {
  CLostPartitionSearch search;
  StubCallback callback;
  search.Run(&callback);
  // Without a device nothing was searched, so the search does not claim to be done.
  EXPECT_FALSE(search.IsDone());
  EXPECT_TRUE(callback.found.empty());
}

}  // namespace
}  // namespace velmora
