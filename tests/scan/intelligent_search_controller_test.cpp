#include "scan/intelligent_search_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "scan/fake_controller.h"
#include "scan/raw_file_info.h"
#include "storage/devices/storage_dev_cache.h"
#include "support/memory_dev.h"

namespace velmora {
namespace {

using test::FakeCallback;
using test::FakeController;
using test::FaultyDev;
using test::MemoryDev;
using test::SeenChunk;

// Several tables below write 6144 as a literal beside kChunk, so their expected chunks hold only
// while SCAN_CHUNK_SECTORS is 6144.
constexpr uint64_t kChunk = SCAN_CHUNK_SECTORS;

// Sector s holds the byte (s % 251) + 1 everywhere: never zero, and it names the sector.
void FillPattern(MemoryDev& dev) {
  for (int64_t s = 0; s < dev.GetSectorCount(); ++s) {
    // The bytes run from 1 to 251 and then repeat: sector 250 holds 251 and sector 251 holds 1
    // again. Sector 6144 holds 6144 % 251 + 1 = 121, so the second chunk does not start like the
    // first and swapped chunks would fail the comparison.
    std::memset(dev.Sector(s), static_cast<int>(s % 251) + 1, SECTOR_SIZE);
  }
}

// A device size and the chunks that both controllers must see for it, in order.
struct ChunkingRow {
  const char* name;
  int64_t sectors;
  std::vector<SeenChunk> chunks;
  friend std::ostream& operator<<(std::ostream& out, const ChunkingRow& row) { return out << row.name; }
};

class ChunkingTest : public testing::TestWithParam<ChunkingRow> {};

TEST_P(ChunkingTest, EveryControllerSeesEveryChunkWithItsData) {
  MemoryDev dev(GetParam().sectors);
  FillPattern(dev);
  std::vector<std::string> calls;
  FakeController fat("fat", &calls), raw("raw", &calls);
  int wrongData = 0;
  int copied = 0;
  raw.onChunk = [&](uint64_t first, uint64_t count, std::span<const uint8_t> data, SearchStatistics*) {
    // During the pass the controller's device is the driver's cache, not dev. Equal addresses show
    // that the view points into the cache's oldest block; a device of another kind is counted as a
    // copy too.
    auto* cache = dynamic_cast<StorageDevCache*>(raw.Device());
    if (cache == nullptr || data.data() != cache->GetOldestBlock().data) ++copied;
    // The size is compared first, so memcmp runs only over the length that count stands for.
    if (data.size() != count * SECTOR_SIZE ||
        std::memcmp(data.data(), dev.Sector(static_cast<int64_t>(first)), data.size()) != 0) {
      ++wrongData;
    }
  };
  FakeCallback callback;
  CIntelligentSearchController search;
  search.AddController(&fat);
  // A null controller must be ignored: the expected call log below has entries for fat and raw
  // only.
  search.AddController(nullptr);
  search.AddController(&raw);
  search.SetDevice(&dev);
  ASSERT_TRUE(search.Run(&callback));

  EXPECT_TRUE(search.IsFinished());
  EXPECT_EQ(fat.chunks, GetParam().chunks);
  EXPECT_EQ(raw.chunks, GetParam().chunks);
  EXPECT_EQ(wrongData, 0);
  EXPECT_EQ(copied, 0);  // the chunk is the cache block itself
  const uint64_t n = GetParam().chunks.size();
  ASSERT_EQ(callback.ranges.size(), 1u);
  // The end of the range is the number of chunks, one past the last index reported: 6145 sectors
  // give the range 0 to 2 and the progress values 0 and 1. An empty device gives 0 to 0.
  EXPECT_EQ(callback.ranges[0], std::make_pair(uint64_t{0}, n));
  std::vector<uint64_t> indexes(n);
  for (uint64_t i = 0; i < n; ++i) indexes[i] = i;
  EXPECT_EQ(callback.progress, indexes);
  // One message pump and one statistics update for each chunk, so an empty device causes neither.
  EXPECT_EQ(callback.pumps, static_cast<int>(n));
  EXPECT_EQ(callback.statisticsUpdates, static_cast<int>(n));
  // Set-up and end run on every controller in list order, also with no chunk at all; the
  // controllers get the scanned device back when the pass ends.
  const std::vector<std::string> expected = {
      "fat.SetDevice",   "raw.SetDevice", "fat.SetChunkSize", "raw.SetChunkSize", "fat.BeginSearch",
      "raw.BeginSearch", "fat.EndSearch", "raw.EndSearch",    "fat.SetDevice",    "raw.SetDevice"};
  EXPECT_EQ(calls, expected);
  EXPECT_EQ(fat.chunkSize, 6144);
  EXPECT_EQ(fat.deviceTypes, (std::vector<int>{DEV_CACHE, DEV_DISK}));
  EXPECT_EQ(fat.Device(), &dev);
}

// A device of exactly 6144 sectors must not produce an empty second chunk, and one sector more
// must produce a second chunk of count 1.
INSTANTIATE_TEST_SUITE_P(Sizes, ChunkingTest,
                         testing::Values(ChunkingRow{"Empty", 0, {}}, ChunkingRow{"OneSector", 1, {{0, 1}}},
                                         ChunkingRow{"OneWholeChunk", 6144, {{0, kChunk}}},
                                         ChunkingRow{"OneSectorOver", 6145, {{0, kChunk}, {kChunk, 1}}},
                                         ChunkingRow{"TwoChunksAndOneSector",
                                                     2 * 6144 + 1,
                                                     {{0, kChunk}, {kChunk, kChunk}, {2 * kChunk, 1}}}),
                         [](const testing::TestParamInfo<ChunkingRow>& info) {
                           return std::string(info.param.name);
                         });

TEST(IntelligentSearchControllerTest, BadRangeGivesZerosForItsBlockAndTheScanGoesOn) {
  // The bad sectors start 17 sectors into the second chunk. The 100 sectors past the fourth chunk
  // make a short fifth one, so the scan has good chunks on both sides of the fault.
  FaultyDev dev(4 * kChunk + 100, kChunk + 17, 3);
  FillPattern(dev);
  FakeController controller("raw");
  std::vector<bool> allZero;
  std::vector<bool> matchesDevice;
  controller.onChunk = [&](uint64_t first, uint64_t, std::span<const uint8_t> data, SearchStatistics*) {
    // The pattern has no zero byte, so an all-zero chunk can only come from the failed read. The
    // whole block is zeroed, including its readable sectors, which is why the second chunk also
    // differs from the device.
    allZero.push_back(std::all_of(data.begin(), data.end(), [](uint8_t b) { return b == 0; }));
    matchesDevice.push_back(std::memcmp(data.data(), dev.Sector(static_cast<int64_t>(first)), data.size()) ==
                            0);
  };
  CIntelligentSearchController search;
  search.AddController(&controller);
  search.SetDevice(&dev);
  // Run accepts a null callback; the scan then goes on without progress reports or cancel checks.
  ASSERT_TRUE(search.Run(nullptr));
  EXPECT_EQ(controller.chunks.size(), 5u);
  EXPECT_EQ(allZero, (std::vector<bool>{false, true, false, false, false}));
  EXPECT_EQ(matchesDevice, (std::vector<bool>{true, false, true, true, true}));
  EXPECT_EQ(controller.endCount, 1);
}

// All three controllers keep the default RAW kind, so they form one group and run in list order.
// The controller before the thrower sees all four chunks; the one after it loses the second and
// third, and gets the fourth again.
TEST(IntelligentSearchControllerTest, ThrowingControllerLosesTheChunkForThoseAfterIt) {
  MemoryDev dev(4 * kChunk);
  FakeController first("first"), thrower("thrower"), last("last");
  thrower.onChunk = [](uint64_t sector, uint64_t, std::span<const uint8_t>, SearchStatistics*) {
    if (sector == kChunk) throw std::runtime_error("damaged structure");
    // An int is not a std::exception, so a handler for that type alone would let this one escape
    // from Run.
    if (sector == 2 * kChunk) throw 42;
  };
  CIntelligentSearchController search;
  for (auto* c : {&first, &thrower, &last}) search.AddController(c);
  search.SetDevice(&dev);
  ASSERT_TRUE(search.Run(nullptr));
  const std::vector<SeenChunk> all = {
      {0, kChunk}, {kChunk, kChunk}, {2 * kChunk, kChunk}, {3 * kChunk, kChunk}};
  EXPECT_EQ(first.chunks, all);
  EXPECT_EQ(thrower.chunks, all);
  EXPECT_EQ(last.chunks, (std::vector<SeenChunk>{{0, kChunk}, {3 * kChunk, kChunk}}));
  EXPECT_EQ(last.endCount, 1);
}

// Runs of the driver with a file-system controller and a RAW one, serially and with the
// RAW controller on a second thread.
struct GroupRow {
  const char* name;
  bool parallel;
  friend std::ostream& operator<<(std::ostream& out, const GroupRow& row) { return out << row.name; }
};

class ControllerGroupTest : public testing::TestWithParam<GroupRow> {};

TEST_P(ControllerGroupTest, CarvingRunsBesideTheFileSystemsOnlyWhenParallel) {
  MemoryDev dev(3 * kChunk);
  FakeController fat("fat"), ntfs("ntfs"), raw("raw");
  // The kind decides the group; raw keeps its default, SEARCH_KIND_RAW, and so is the one that may
  // move to the second thread.
  fat.kind = SEARCH_KIND_FAT;
  ntfs.kind = SEARCH_KIND_NTFS;
  std::thread::id worker;  // where the file-system controllers run: the scan's worker
  std::vector<std::thread::id> rawThreads;
  std::vector<std::thread::id> ntfsThreads;
  fat.onChunk = [&](uint64_t, uint64_t, std::span<const uint8_t>, SearchStatistics*) {
    // Overwritten on every chunk, so the checks below compare against the thread of the last
    // chunk. Each hook writes only its own variable, and these are read after Run has returned.
    worker = std::this_thread::get_id();
  };
  ntfs.onChunk = [&](uint64_t, uint64_t, std::span<const uint8_t>, SearchStatistics*) {
    ntfsThreads.push_back(std::this_thread::get_id());
  };
  raw.onChunk = [&](uint64_t, uint64_t, std::span<const uint8_t>, SearchStatistics*) {
    rawThreads.push_back(std::this_thread::get_id());
  };
  CIntelligentSearchController search;
  for (auto* c : {&fat, &ntfs, &raw}) search.AddController(c);
  search.SetDevice(&dev);
  search.SetParallel(GetParam().parallel);
  ASSERT_TRUE(search.Run(nullptr));
  // The sizes are asserted first because the loop below indexes both vectors up to 2.
  ASSERT_EQ(rawThreads.size(), 3u);
  ASSERT_EQ(ntfsThreads.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(ntfsThreads[i], worker);
    // Compares two booleans: the serial run needs the same thread for raw and fat, the parallel
    // run a different one, on each chunk.
    EXPECT_EQ(rawThreads[i] != worker, GetParam().parallel) << "chunk " << i;
  }
  EXPECT_EQ(raw.endCount, 1);
}

// Both groups add to totalFilesFound, so a lost update from either would show: 3 chunks of 10 +
// 100 make 330. The first chunk counter ends at 1 because it restarts for each chunk, while the
// third one adds up to 3 * 5 = 15.
TEST_P(ControllerGroupTest, StatisticsAfterEveryChunkAreTheSumOfBothGroups) {
  MemoryDev dev(3 * kChunk);
  FakeController fat("fat"), raw("raw");
  fat.kind = SEARCH_KIND_FAT;
  fat.onChunk = [](uint64_t, uint64_t, std::span<const uint8_t>, SearchStatistics* stats) {
    ++stats->fatFolderCount;
    stats->totalFilesFound += 10;
    stats->chunkCounters[0] += 1;  // counter 8, zeroed before every chunk
  };
  raw.onChunk = [](uint64_t, uint64_t, std::span<const uint8_t>, SearchStatistics* stats) {
    ++stats->filesIdentifiedCount;
    stats->totalFilesFound += 100;
    stats->chunkCounters[2] += 5;  // counter 10, kept across chunks
  };
  FakeCallback callback;
  CIntelligentSearchController search;
  search.AddController(&fat);
  search.AddController(&raw);
  search.SetDevice(&dev);
  search.SetParallel(GetParam().parallel);
  ASSERT_TRUE(search.Run(&callback));
  const SearchStatistics& total = search.GetStatistics();
  EXPECT_EQ(total.fatFolderCount, 3u);
  EXPECT_EQ(total.filesIdentifiedCount, 3u);
  EXPECT_EQ(total.totalFilesFound, 330u);
  EXPECT_EQ(total.chunkCounters[0], 1u);
  EXPECT_EQ(total.chunkCounters[2], 15u);
  // The last statistics given to the callback must already hold the work of both groups on the
  // final chunk.
  EXPECT_EQ(callback.last, total);
  EXPECT_EQ(callback.statisticsUpdates, 3);
}

// Carving may fall behind: while it is held on the first chunk, the file systems search the
// next ones; chunks are still reported in order, each once both groups are done with it.
TEST(ControllerGroupLagTest, FileSystemsGoOnWhileCarvingIsBehind) {
  MemoryDev dev(6 * kChunk);
  FakeController fat("fat"), raw("raw");
  fat.kind = SEARCH_KIND_FAT;
  std::mutex mutex;
  std::condition_variable changed;
  uint64_t fileSystemChunks = 0;
  bool sawLag = false;
  fat.onChunk = [&](uint64_t, uint64_t, std::span<const uint8_t>, SearchStatistics* stats) {
    ++stats->fatFolderCount;
    // The two hooks run on different threads, so the shared count is changed and read under this
    // mutex.
    std::lock_guard lock(mutex);
    ++fileSystemChunks;
    changed.notify_all();
  };
  raw.onChunk = [&](uint64_t sector, uint64_t, std::span<const uint8_t>, SearchStatistics* stats) {
    ++stats->filesIdentifiedCount;
    // Only the first chunk is held back; the later ones pass straight through.
    if (sector != 0) return;
    std::unique_lock lock(mutex);
    // Waits until fat has searched three chunks, two of them beyond the one held here. If the file
    // systems waited for carving, the count could not reach 3, and the time limit would make
    // sawLag false instead of hanging the test. The predicate also covers notifications sent
    // before the wait begins.
    sawLag = changed.wait_for(lock, std::chrono::seconds(30), [&] { return fileSystemChunks >= 3; });
  };
  FakeCallback callback;
  CIntelligentSearchController search;
  search.AddController(&fat);
  search.AddController(&raw);
  search.SetDevice(&dev);
  // This test has no serial variant: on a single thread fat could not advance while the raw hook
  // waits.
  search.SetParallel(true);
  ASSERT_TRUE(search.Run(&callback));
  EXPECT_TRUE(sawLag);
  EXPECT_EQ(callback.progress, (std::vector<uint64_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(search.GetStatistics().fatFolderCount, 6u);
  EXPECT_EQ(search.GetStatistics().filesIdentifiedCount, 6u);
  EXPECT_EQ(raw.chunks.size(), 6u);
}

// An exception ends the chunk only for the rest of its own group. When fat throws on the second
// chunk, ntfs misses that chunk, but raw still gets it, in serial mode too.
TEST_P(ControllerGroupTest, AThrowingFileSystemControllerLeavesTheCarvingOfTheChunk) {
  MemoryDev dev(3 * kChunk);
  FakeController fat("fat"), ntfs("ntfs"), raw("raw");
  fat.kind = SEARCH_KIND_FAT;
  ntfs.kind = SEARCH_KIND_NTFS;
  fat.onChunk = [](uint64_t sector, uint64_t, std::span<const uint8_t>, SearchStatistics*) {
    if (sector == kChunk) throw std::runtime_error("damaged structure");
  };
  CIntelligentSearchController search;
  for (auto* c : {&fat, &ntfs, &raw}) search.AddController(c);
  search.SetDevice(&dev);
  search.SetParallel(GetParam().parallel);
  ASSERT_TRUE(search.Run(nullptr));
  const std::vector<SeenChunk> all = {{0, kChunk}, {kChunk, kChunk}, {2 * kChunk, kChunk}};
  EXPECT_EQ(ntfs.chunks, (std::vector<SeenChunk>{{0, kChunk}, {2 * kChunk, kChunk}}));
  EXPECT_EQ(raw.chunks, all);
}

// The reverse case: raw throws on the third chunk, so rawAfter, in the same group, misses it while
// fat sees all three. The chunk is still in raw's own list, since the fake records it before
// throwing.
TEST_P(ControllerGroupTest, AThrowingCarverLeavesTheFileSystemsOfTheChunk) {
  MemoryDev dev(3 * kChunk);
  FakeController fat("fat"), raw("raw"), rawAfter("rawAfter");
  fat.kind = SEARCH_KIND_FAT;
  raw.onChunk = [](uint64_t sector, uint64_t, std::span<const uint8_t>, SearchStatistics*) {
    if (sector == 2 * kChunk) throw 42;
  };
  CIntelligentSearchController search;
  for (auto* c : {&fat, &raw, &rawAfter}) search.AddController(c);
  search.SetDevice(&dev);
  search.SetParallel(GetParam().parallel);
  ASSERT_TRUE(search.Run(nullptr));
  const std::vector<SeenChunk> all = {{0, kChunk}, {kChunk, kChunk}, {2 * kChunk, kChunk}};
  EXPECT_EQ(fat.chunks, all);
  EXPECT_EQ(raw.chunks, all);
  EXPECT_EQ(rawAfter.chunks, (std::vector<SeenChunk>{{0, kChunk}, {kChunk, kChunk}}));
}

// Each TEST_P of ControllerGroupTest runs once per row, so a test added to that fixture must hold
// in both modes.
INSTANTIATE_TEST_SUITE_P(Modes, ControllerGroupTest,
                         testing::Values(GroupRow{"Serial", false}, GroupRow{"Parallel", true}),
                         [](const testing::TestParamInfo<GroupRow>& info) {
                           return std::string(info.param.name);
                         });

// The driver asks once before each chunk, so chunksBeforeCancel serves as the callback's limit and
// also as the expected number of chunks: with 3, the first three questions answer false and the
// fourth stops the scan.
struct CancelRow {
  const char* name;
  int64_t sectors;
  uint64_t chunksBeforeCancel;
  friend std::ostream& operator<<(std::ostream& out, const CancelRow& row) { return out << row.name; }
};

class CancelTest : public testing::TestWithParam<CancelRow> {};

// A device larger than the ring keeps the reader waiting for space when the scan stops.
TEST_P(CancelTest, StopsBeforeTheNextChunkAndStillEndsTheControllers) {
  MemoryDev dev(GetParam().sectors);
  FakeController controller("c");
  FakeCallback callback;
  callback.cancelAfterChecks = GetParam().chunksBeforeCancel;
  CIntelligentSearchController search;
  search.AddController(&controller);
  search.SetDevice(&dev);
  // Run returns true and IsFinished is true after a cancelled scan as well, so neither tells a
  // cancelled scan from a complete one.
  ASSERT_TRUE(search.Run(&callback));
  EXPECT_EQ(controller.chunks.size(), GetParam().chunksBeforeCancel);
  EXPECT_EQ(callback.progress.size(), GetParam().chunksBeforeCancel);
  EXPECT_EQ(controller.endCount, 1);
  EXPECT_TRUE(search.IsFinished());
}

// The row with 4 chunks and a limit of 3 cancels at the last possible question, when only one
// chunk is left.
INSTANTIATE_TEST_SUITE_P(Points, CancelTest,
                         testing::Values(CancelRow{"BeforeTheFirstChunk", 25 * 6144, 0},
                                         CancelRow{"InTheMiddle", 25 * 6144, 3},
                                         CancelRow{"BeforeTheLastChunk", 4 * 6144, 3}),
                         [](const testing::TestParamInfo<CancelRow>& info) {
                           return std::string(info.param.name);
                         });

TEST(IntelligentSearchControllerTest, DriverZeroesSomeChunkCountersBeforeEveryChunk) {
  MemoryDev dev(3 * kChunk);
  FakeController controller("c");
  std::vector<SearchStatistics> seen;
  controller.onChunk = [&](uint64_t, uint64_t, std::span<const uint8_t>, SearchStatistics* stats) {
    // The copy is taken before the counters are raised, so it shows what the driver hands over at
    // the start of the chunk.
    seen.push_back(*stats);
    for (int32_t i = 0; i < SEARCH_STATISTICS_COUNT; ++i) *stats->Counter(i) += 1;
  };
  CIntelligentSearchController search;
  search.AddController(&controller);
  search.SetDevice(&dev);
  ASSERT_TRUE(search.Run(nullptr));
  ASSERT_EQ(seen.size(), 3u);
  for (int32_t i = 0; i < SEARCH_STATISTICS_COUNT; ++i) {
    SCOPED_TRACE(SearchStatisticName(i));
    // At the start of the third chunk a counter that is kept has been raised twice and reads 2,
    // while one that is zeroed reads 0.
    const bool zeroed = i == 8 || i == 9 || i == 11 || i == 14 || i == 15;
    EXPECT_EQ(*seen[2].Counter(i), zeroed ? 0u : 2u);
  }
  // This counter is not reset between chunks, so it ends with one count from each of the three.
  EXPECT_EQ(search.GetStatistics().totalFilesFound, 3u);
}

TEST(IntelligentSearchControllerTest, BuildTreeForAsksTheFirstControllerThatHandlesTheType) {
  FakeController fat("fat"), ntfs("ntfs"), raw("raw");
  fat.handledTypes = {0, 1, 2};
  ntfs.handledTypes = {3};
  auto* const tree = reinterpret_cast<CFileNode*>(&ntfs);  // only compared, never used
  ntfs.treeToReturn = tree;
  MemoryDev dev(10);
  const std::vector<IFileSystemSearchController*> controllers = {nullptr, &fat, &ntfs, &raw};

  CSearchedPartitionInfo partition;
  partition.fileSystemType = 3;
  // The null entry is skipped, fat declines type 3 and ntfs accepts it, so the result is the tree
  // set on ntfs. The partition, device and ordinal must arrive there unchanged.
  EXPECT_EQ(CIntelligentSearchController::BuildTreeFor(controllers, &partition, &dev, 2, nullptr), tree);
  EXPECT_EQ(ntfs.builtPartition, &partition);
  EXPECT_EQ(ntfs.builtDevice, &dev);
  EXPECT_EQ(ntfs.builtOrdinal, 2);
  EXPECT_TRUE(ntfs.typeListsWereNull);
  // Still null, which shows that fat was not asked to build anything after it declined the type.
  EXPECT_EQ(fat.builtPartition, nullptr);

  partition.fileSystemType = 8;  // exFAT: nobody builds it here
  // No list of handled types contains 8, and raw's is empty, so the result is null. A null
  // partition gives null as well.
  EXPECT_EQ(CIntelligentSearchController::BuildTreeFor(controllers, &partition, &dev, 0, nullptr), nullptr);
  EXPECT_EQ(CIntelligentSearchController::BuildTreeFor(controllers, nullptr, &dev, 0, nullptr), nullptr);
}

// Every controller in the list gets the same result set, and the null entry between them must not
// stop b from getting it.
TEST(IntelligentSearchControllerTest, SetResultSinkAllSkipsNullControllers) {
  FakeController a("a"), b("b");
  CRawResultSet results;
  CIntelligentSearchController::SetResultSinkAll({&a, nullptr, &b}, &results);
  EXPECT_EQ(a.sink, &results);
  EXPECT_EQ(b.sink, &results);
}

}  // namespace
}  // namespace velmora
