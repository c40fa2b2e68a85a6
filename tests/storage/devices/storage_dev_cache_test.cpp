#include "storage/devices/storage_dev_cache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "log/log.h"
#include "support/memory_dev.h"

namespace velmora {
namespace {

using test::FaultyDev;
using test::MemoryDev;

constexpr int64_t kBlock = CACHE_BLOCK_SECTORS;

// Every 8-byte word names its sector and place, so a sector copied to the wrong spot shows.
void FillPattern(MemoryDev& dev) {
  auto& bytes = dev.Bytes();
  for (size_t word = 0; word + 8 <= bytes.size(); word += 8) {
    const uint64_t value = (word / SECTOR_SIZE) * 0x9E3779B97F4A7C15ULL + word + 1;
    std::memcpy(bytes.data() + word, &value, 8);
  }
}

bool SameAsDevice(MemoryDev& dev, const std::vector<uint8_t>& buffer, int64_t start, int64_t count) {
  return std::memcmp(buffer.data(), dev.Sector(start), static_cast<size_t>(count * SECTOR_SIZE)) == 0;
}

bool AllZero(const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    if (data[i] != 0) return false;
  }
  return true;
}

// Waits for a state of the reader thread; false (and the test fails) instead of hanging.
bool WaitUntil(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class StorageDevCacheTest : public testing::Test {
 protected:
  std::vector<uint8_t> Read(StorageDevCache& cache, int64_t start, int64_t count, bool* ok) {
    std::vector<uint8_t> buffer(static_cast<size_t>(count * SECTOR_SIZE), 0xEE);
    *ok = cache.ReadSectors(buffer.data(), start, count);
    return buffer;
  }
};

TEST_F(StorageDevCacheTest, TenThousandSectorsGiveTwoBlocksThenTheReaderEnds) {
  MemoryDev dev(10000);
  FillPattern(dev);
  StorageDevCache cache(&dev);
  ASSERT_TRUE(cache.IsReady());
  EXPECT_EQ(cache.GetSectorCount(), 10000);
  EXPECT_EQ(cache.GetDeviceType(), DEV_CACHE);

  const std::pair<int64_t, int64_t> expected[] = {{0, kBlock}, {kBlock, 10000 - kBlock}};
  for (const auto& [first, count] : expected) {
    SCOPED_TRACE(first);
    ASSERT_TRUE(cache.WaitForFilledBlock());
    const CacheBlock& block = cache.GetOldestBlock();
    EXPECT_EQ(block.firstSector, first);
    EXPECT_EQ(block.sectorCount, count);
    EXPECT_EQ(std::memcmp(block.data, dev.Sector(first), static_cast<size_t>(count * SECTOR_SIZE)), 0);
    cache.ReleaseOldestBlock();
  }
  EXPECT_FALSE(cache.WaitForFilledBlock());
  EXPECT_TRUE(cache.IsReaderFinished());
  EXPECT_EQ(cache.GetProducedBlockCount(), 2);
  EXPECT_EQ(cache.GetFilledCount(), 0);
}

TEST_F(StorageDevCacheTest, ReadAcrossTwoBlocksComesFromTheRing) {
  MemoryDev dev(10000);
  FillPattern(dev);
  StorageDevCache cache(&dev);
  ASSERT_TRUE(WaitUntil([&] { return cache.IsReaderFinished(); }));
  ASSERT_EQ(cache.GetFilledCount(), 2);
  const int64_t readsBefore = dev.ReadCount();

  bool ok = false;
  const auto buffer = Read(cache, 6140, 10, &ok);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(SameAsDevice(dev, buffer, 6140, 10));
  EXPECT_EQ(dev.ReadCount(), readsBefore);
}

TEST_F(StorageDevCacheTest, ReadOutsideTheRingGoesToTheDevice) {
  MemoryDev dev(10000);
  FillPattern(dev);
  StorageDevCache cache(&dev);
  ASSERT_TRUE(cache.WaitForFilledBlock());
  cache.ReleaseOldestBlock();  // sectors 0..6143 leave the ring
  ASSERT_TRUE(WaitUntil([&] { return cache.IsReaderFinished(); }));
  const int64_t readsBefore = dev.ReadCount();

  bool ok = false;
  const auto buffer = Read(cache, 6100, 100, &ok);  // half released, half in the ring
  EXPECT_TRUE(ok);
  EXPECT_TRUE(SameAsDevice(dev, buffer, 6100, 100));
  EXPECT_EQ(dev.ReadCount(), readsBefore + 1);

  Read(cache, 9990, 20, &ok);  // past the device's end
  EXPECT_FALSE(ok);
}

TEST_F(StorageDevCacheTest, BadSectorZeroFillsItsBlockAndReadsOfItGoToTheDevice) {
  FaultyDev dev(3 * kBlock, kBlock + 900, 1);
  FillPattern(dev);
  StorageDevCache cache(&dev);
  ASSERT_TRUE(WaitUntil([&] { return cache.IsReaderFinished(); }));
  ASSERT_EQ(cache.GetFilledCount(), 3);

  cache.ReleaseOldestBlock();
  const CacheBlock& bad = cache.GetOldestBlock();
  EXPECT_EQ(bad.firstSector, kBlock);
  EXPECT_EQ(bad.sectorCount, 0);
  EXPECT_TRUE(AllZero(bad.data, CACHE_BLOCK_BYTES));
  const auto chunk = cache.GetChunkData(kBlock, kBlock);
  ASSERT_EQ(chunk.size(), static_cast<size_t>(CACHE_BLOCK_BYTES));
  EXPECT_TRUE(AllZero(chunk.data(), chunk.size()));

  int64_t reads = dev.ReadCount();
  bool ok = false;
  auto buffer = Read(cache, kBlock + 10, 4, &ok);  // readable sector of the failed block
  EXPECT_TRUE(ok);
  EXPECT_TRUE(SameAsDevice(dev, buffer, kBlock + 10, 4));
  EXPECT_EQ(dev.ReadCount(), reads + 1);

  const int64_t failures = dev.FailureCount();
  Read(cache, kBlock + 900, 1, &ok);  // the bad sector itself
  EXPECT_FALSE(ok);
  EXPECT_EQ(dev.FailureCount(), failures + 1);

  reads = dev.ReadCount();
  buffer = Read(cache, 2 * kBlock + 5, 3, &ok);  // the block after it is whole
  EXPECT_TRUE(ok);
  EXPECT_TRUE(SameAsDevice(dev, buffer, 2 * kBlock + 5, 3));
  EXPECT_EQ(dev.ReadCount(), reads);
}

TEST_F(StorageDevCacheTest, FullRingWaitsAndOneReleaseFillsExactlyOneMoreBlock) {
  MemoryDev dev(25 * kBlock);
  FillPattern(dev);
  StorageDevCache cache(&dev);
  const int64_t readsPerBlock = kBlock / BATCH_READ_SECTORS;

  ASSERT_TRUE(WaitUntil([&] { return cache.IsReaderWaitingForSpace() && cache.GetFilledCount() == 20; }));
  EXPECT_EQ(cache.GetProducedBlockCount(), 20);
  EXPECT_EQ(dev.ReadCount(), 20 * readsPerBlock);

  ASSERT_TRUE(cache.WaitForFilledBlock());
  EXPECT_EQ(cache.GetOldestBlock().firstSector, 0);
  cache.ReleaseOldestBlock();
  ASSERT_TRUE(
      WaitUntil([&] { return cache.GetProducedBlockCount() == 21 && cache.IsReaderWaitingForSpace(); }));
  EXPECT_EQ(cache.GetFilledCount(), 20);
  EXPECT_EQ(dev.ReadCount(), 21 * readsPerBlock);

  // The refilled slot now holds block 20, and blocks come out in device order.
  for (int64_t i = 1; i <= 20; ++i) {
    ASSERT_TRUE(cache.WaitForFilledBlock());
    ASSERT_EQ(cache.GetOldestBlock().firstSector, i * kBlock);
    cache.ReleaseOldestBlock();
  }
}

TEST_F(StorageDevCacheTest, EmptyDeviceStartsNoBlock) {
  MemoryDev dev(0);
  StorageDevCache cache(&dev);
  EXPECT_FALSE(cache.WaitForFilledBlock());
  EXPECT_EQ(cache.GetProducedBlockCount(), 0);
  EXPECT_EQ(cache.GetFilledCount(), 0);
  EXPECT_EQ(dev.ReadCount(), 0);
  cache.ReleaseOldestBlock();  // nothing to release: must not underflow
  EXPECT_EQ(cache.GetFilledCount(), 0);
}

TEST_F(StorageDevCacheTest, DestructionWakesAReaderWaitingForSpace) {
  MemoryDev dev(22 * kBlock);
  auto cache = std::make_unique<StorageDevCache>(&dev);
  ASSERT_TRUE(WaitUntil([&] { return cache->IsReaderWaitingForSpace(); }));
  cache.reset();  // hangs here if the reader is not woken
  EXPECT_EQ(dev.ReadCount(), 20 * (kBlock / BATCH_READ_SECTORS));
}

TEST_F(StorageDevCacheTest, DestructionWhileTheReaderIsReading) {
  MemoryDev dev(25 * kBlock);
  for (int i = 0; i < 5; ++i) {
    StorageDevCache cache(&dev);
  }
  SUCCEED();
}

struct RangeRow {
  const char* name;
  int64_t start;
  int64_t count;
  bool ok;
  friend std::ostream& operator<<(std::ostream& out, const RangeRow& row) { return out << row.name; }
};

class CacheReadRangeTest : public testing::TestWithParam<RangeRow> {};

TEST_P(CacheReadRangeTest, RejectsBadRanges) {
  MemoryDev dev(100);
  StorageDevCache cache(&dev);
  ASSERT_TRUE(WaitUntil([&] { return cache.IsReaderFinished(); }));
  std::vector<uint8_t> buffer(64 * SECTOR_SIZE);
  EXPECT_EQ(cache.ReadSectors(buffer.data(), GetParam().start, GetParam().count), GetParam().ok);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, CacheReadRangeTest,
    testing::Values(RangeRow{"Inside", 10, 20, true}, RangeRow{"NothingAsked", 50, 0, true},
                    RangeRow{"LastSector", 99, 1, true}, RangeRow{"PastTheEnd", 99, 2, false},
                    RangeRow{"NegativeStart", -1, 1, false}, RangeRow{"NegativeCount", 0, -1, false},
                    RangeRow{"EndOverflows", std::numeric_limits<int64_t>::max() - 1, 4, false}),
    [](const testing::TestParamInfo<RangeRow>& info) { return std::string(info.param.name); });

struct BatchRow {
  const char* name;
  int64_t start;
  int64_t count;
  bool ok;
  int64_t read;
  friend std::ostream& operator<<(std::ostream& out, const BatchRow& row) { return out << row.name; }
};

class BatchReadTest : public testing::TestWithParam<BatchRow> {};

// 10,000 sectors, sector 2500 unreadable: the read of 2048..3071 is the one that fails.
TEST_P(BatchReadTest, CutsAtTheEndAndStopsAtTheFirstFailedPiece) {
  FaultyDev dev(10000, 2500, 1);
  FillPattern(dev);
  StorageDevCache cache(&dev);
  std::vector<uint8_t> buffer(static_cast<size_t>(kBlock * SECTOR_SIZE));
  int64_t read = -1;
  EXPECT_EQ(cache.BatchReadSectors(buffer.data(), GetParam().start, GetParam().count, &read), GetParam().ok);
  EXPECT_EQ(read, GetParam().read);
  buffer.resize(static_cast<size_t>(read * SECTOR_SIZE));
  EXPECT_TRUE(read == 0 || SameAsDevice(dev, buffer, GetParam().start, read));
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, BatchReadTest,
    testing::Values(BatchRow{"WholeBlockAfterTheBadSector", 3000, kBlock, true, kBlock},
                    BatchRow{"CutAtTheDeviceEnd", 9990, 100, true, 10},
                    BatchRow{"StartAtTheEnd", 10000, 100, true, 0}, BatchRow{"NothingAsked", 0, 0, true, 0},
                    BatchRow{"FailsInTheThirdPiece", 0, kBlock, false, 2 * BATCH_READ_SECTORS},
                    BatchRow{"NegativeStart", -5, 10, false, 0}),
    [](const testing::TestParamInfo<BatchRow>& info) { return std::string(info.param.name); });

TEST(BatchReadLogTest, FailedPieceWritesTheLogLine) {
  const std::string path = std::string(VELMORA_BINARY_DIR) + "/storage_dev_cache_test.log";
  CloseLog();  // forget a log that earlier tests in this process chose
  InitLog(path.c_str(), 0, LOG_KIND_FILE);
  {
    FaultyDev dev(kBlock, 2500, 1);
    StorageDevCache cache(&dev);
    ASSERT_TRUE(WaitUntil([&] { return cache.IsReaderFinished(); }));
  }
  CloseLog();
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("batch_read_sector start 2048, count: 1024"), std::string::npos) << text.str();
}

TEST_F(StorageDevCacheTest, ChunkDataIsItsFilledBlockWithoutACopy) {
  MemoryDev dev(kBlock + 1);
  FillPattern(dev);
  StorageDevCache cache(&dev);
  ASSERT_TRUE(cache.WaitForFilledBlocks(2));
  const auto second = cache.GetChunkData(kBlock, 1);  // not the oldest, still filled
  ASSERT_EQ(second.size(), static_cast<size_t>(SECTOR_SIZE));
  EXPECT_EQ(std::memcmp(second.data(), dev.Sector(kBlock), SECTOR_SIZE), 0);
  EXPECT_FALSE(cache.WaitForFilledBlocks(3));  // the reader has ended with two
  const auto whole = cache.GetChunkData(0, kBlock);
  ASSERT_EQ(whole.size(), static_cast<size_t>(CACHE_BLOCK_BYTES));
  EXPECT_EQ(whole.data(), cache.GetOldestBlock().data);
  EXPECT_EQ(std::memcmp(whole.data(), dev.Sector(0), whole.size()), 0);
  EXPECT_TRUE(cache.GetChunkData(1, 10).empty());          // not the block's start
  EXPECT_TRUE(cache.GetChunkData(0, kBlock + 1).empty());  // more than it holds
  EXPECT_TRUE(cache.GetChunkData(0, 0).empty());
  cache.ReleaseOldestBlock();

  ASSERT_TRUE(cache.WaitForFilledBlock());
  EXPECT_EQ(cache.GetChunkData(kBlock, 1).size(), static_cast<size_t>(SECTOR_SIZE));
  EXPECT_TRUE(cache.GetChunkData(kBlock, 2).empty());
  cache.ReleaseOldestBlock();
  EXPECT_TRUE(cache.GetChunkData(kBlock, 1).empty());  // nothing filled any more
}

// Borrowed sectors are the device's, in place in one filled block; a range that crosses
// into the next block, lies in a block that failed to read, is not filled yet or has been
// released is refused, so that the caller reads it instead.
TEST_F(StorageDevCacheTest, BorrowedSectorsLieInOneWholeFilledBlock) {
  FaultyDev dev(3 * kBlock + 100, 2 * kBlock + 900, 1);
  FillPattern(dev);
  StorageDevCache cache(&dev);
  ASSERT_TRUE(WaitUntil([&] { return cache.IsReaderFinished(); }));
  ASSERT_EQ(cache.GetFilledCount(), 4);
  struct Row {
    int64_t start;
    int64_t count;
    bool lent;
  };
  const Row rows[] = {
      {0, kBlock, true},             // a whole block
      {kBlock + 7, 1025, true},      // inside the second
      {kBlock - 1, 2, false},        // across two blocks
      {2 * kBlock + 10, 1, false},   // the block with the bad sector, zero-filled
      {3 * kBlock + 50, 50, true},   // the short last block, to the device's end
      {3 * kBlock + 50, 51, false},  // past the device's end
      {-1, 1, false},
      {5, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.start);
    const uint8_t* lent = cache.BorrowSectors(row.start, row.count);
    ASSERT_EQ(lent != nullptr, row.lent);
    if (lent != nullptr) {
      EXPECT_EQ(std::memcmp(lent, dev.Sector(row.start), static_cast<size_t>(row.count * SECTOR_SIZE)), 0);
    }
  }
  cache.ReleaseOldestBlock();
  EXPECT_EQ(cache.BorrowSectors(0, 1), nullptr);
  EXPECT_NE(cache.BorrowSectors(kBlock, 1), nullptr);
}

// The consumer reads around the oldest block while the reader refills the ring; every
// answer must match the device, whichever blocks are in the ring at that moment.
TEST_F(StorageDevCacheTest, ReadsStayCorrectWhileTheRingTurns) {
  MemoryDev dev(24 * kBlock + 77);
  FillPattern(dev);
  StorageDevCache cache(&dev);
  const int64_t offsets[] = {-3, 0, 100, kBlock - 2, kBlock + 5, 3 * kBlock, 25 * kBlock};
  std::vector<uint8_t> buffer(8 * SECTOR_SIZE);
  int64_t blocks = 0;
  while (cache.WaitForFilledBlock()) {
    const CacheBlock& block = cache.GetOldestBlock();
    const int64_t first = block.firstSector;
    // Buffers move between empty slots while the reader refills; a filled block must keep its own.
    ASSERT_EQ(
        std::memcmp(block.data, dev.Sector(first), static_cast<size_t>(block.sectorCount * SECTOR_SIZE)), 0);
    for (const int64_t offset : offsets) {
      const int64_t start = first + offset;
      if (start < 0 || start + 8 > dev.GetSectorCount()) continue;
      SCOPED_TRACE(start);
      ASSERT_TRUE(cache.ReadSectors(buffer.data(), start, 8));
      ASSERT_TRUE(SameAsDevice(dev, buffer, start, 8));
    }
    cache.ReleaseOldestBlock();
    ++blocks;
  }
  EXPECT_EQ(blocks, 25);
}

}  // namespace
}  // namespace velmora
