#include "scan/run_intelligent_search.h"

#include <gtest/gtest.h>

#include <vector>

#include "scan/fake_controller.h"
#include "support/memory_dev.h"

namespace velmora {
namespace {

using test::FakeCallback;
using test::FakeController;
using test::MakeCandidate;
using test::MemoryDev;

constexpr uint64_t kChunk = 6144;

// Makes one candidate per chunk it sees, at the chunk's place, with more evidence for later
// chunks, so the ranking reverses the scan order.
void CandidatePerChunk(FakeController& controller) {
  controller.onChunk = [&controller](uint64_t first, uint64_t count, std::span<const uint8_t>,
                                     SearchStatistics*) {
    controller.candidates.push_back(MakeCandidate(first, count, first / kChunk, 0, 1));
  };
}

TEST(RunIntelligentSearchTest, CancelInTheMiddleReturnsTheCandidatesSoFarRanked) {
  MemoryDev dev(30 * kChunk);
  FakeController controller("c");
  CandidatePerChunk(controller);
  FakeCallback callback;
  callback.cancelAfterChecks = 3;
  SearchedPartitionList found;
  ASSERT_TRUE(RunIntelligentSearch(&dev, {&controller}, &found, &callback));
  ASSERT_EQ(found.size(), 3u);
  std::vector<uint64_t> starts;
  for (const auto& c : found) {
    starts.push_back(c->startSector);
    EXPECT_EQ(c->selected, 1u);
  }
  EXPECT_EQ(starts, (std::vector<uint64_t>{2 * kChunk, kChunk, 0}));
  EXPECT_DOUBLE_EQ(found[0]->score, 1.0);
  EXPECT_LT(found[2]->score, found[1]->score);
}

TEST(RunIntelligentSearchTest, GathersFromEveryControllerAndSelectsWithoutOverlap) {
  MemoryDev dev(1000);
  FakeController fat("fat"), ntfs("ntfs");
  fat.candidates.push_back(MakeCandidate(0, 600, 1));         // v = 30
  fat.candidates.push_back(MakeCandidate(900, 200, 9));       // runs past the end: a source cut short
  ntfs.candidates.push_back(MakeCandidate(500, 500, 2));      // v = 60, the best
  ntfs.candidates.push_back(MakeCandidate(0, 400, 0, 0, 0));  // v = 0
  SearchedPartitionList found;
  found.push_back(MakeCandidate(0, 10, 0, 0, 2));  // already in the list: kept and ranked too
  ASSERT_TRUE(RunIntelligentSearch(&dev, {&fat, nullptr, &ntfs}, &found, nullptr));
  ASSERT_EQ(found.size(), 5u);
  std::vector<std::pair<uint64_t, uint32_t>> order;
  for (const auto& c : found) order.push_back({c->startSector, c->selected});
  // The best one runs past the end of the device and is taken; the one it overlaps is not.
  const std::vector<std::pair<uint64_t, uint32_t>> expected = {{900, 1}, {500, 0}, {0, 1}, {0, 0}, {0, 0}};
  EXPECT_EQ(order, expected);
}

TEST(RunIntelligentSearchTest, EmptyDeviceStillBeginsAndEnds) {
  MemoryDev dev(0);
  std::vector<std::string> calls;
  FakeController controller("c", &calls);
  SearchedPartitionList found;
  ASSERT_TRUE(RunIntelligentSearch(&dev, {&controller}, &found, nullptr));
  EXPECT_TRUE(found.empty());
  EXPECT_TRUE(controller.chunks.empty());
  EXPECT_EQ(calls, (std::vector<std::string>{"c.SetDevice", "c.SetChunkSize", "c.BeginSearch", "c.EndSearch",
                                             "c.SetDevice", "c.GetFoundPartitions"}));
}

TEST(RunIntelligentSearchTest, NoControllersScanNothing) {
  MemoryDev dev(3 * kChunk);
  FakeCallback callback;
  SearchedPartitionList found;
  ASSERT_TRUE(RunIntelligentSearch(&dev, {}, &found, &callback));
  EXPECT_EQ(callback.progress.size(), 3u);
  EXPECT_TRUE(found.empty());
  EXPECT_FALSE(RunIntelligentSearch(&dev, {}, nullptr, &callback));
}

}  // namespace
}  // namespace velmora
