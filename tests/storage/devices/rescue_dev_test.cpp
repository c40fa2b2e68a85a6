/*
 * Checks CRescueDev, which wraps a failing device so that reads succeed, with zeros where sectors
 * are bad, and CUnreadableMap, where it records those sectors. FaultyDev plays the failing device
 * and counts failed requests, which lets the tests limit how hard the wrapper tries. The record
 * also steers later reads, as known bad ranges are not requested again. One test puts
 * StorageDevCache on top and expects the record to come through it.
 */
#include "storage/devices/rescue_dev.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "storage/devices/storage_dev_cache.h"
#include "support/memory_dev.h"

namespace velmora {
namespace {

using test::FaultyDev;
using BadList = std::vector<std::pair<int64_t, int64_t>>;

// Every 8-byte word names its sector and place, so a sector copied to the wrong spot shows.
void FillPattern(test::MemoryDev& dev) {
  auto& bytes = dev.Bytes();
  for (size_t word = 0; word + 8 <= bytes.size(); word += 8) {
    // The added 1 keeps the very first word from being zero, so sector 0 cannot be mistaken for
    // one that was zeroed as bad.
    const uint64_t value = (word / SECTOR_SIZE) * 0x9E3779B97F4A7C15ULL + word + 1;
    std::memcpy(bytes.data() + word, &value, 8);
  }
}

bool IsBad(const BadList& bad, int64_t sector) {
  for (const auto& [first, count] : bad) {
    if (sector >= first && sector < first + count) return true;
  }
  return false;
}

struct RescueCase {
  std::string name;
  int64_t sectors;
  BadList bad;
  int64_t start;
  int64_t count;
  // Recorded ranges after the read: the bad sectors inside the request, exactly.
  std::vector<SectorRange> recorded;
  // Failed device requests allowed: bad runs are crossed, not tried sector by sector.
  int64_t maxFailures;
};

class RescueReadTest : public testing::TestWithParam<RescueCase> {};

TEST_P(RescueReadTest, OnlyTheBadSectorsBecomeZerosAndAreRecorded) {
  const RescueCase& c = GetParam();
  FaultyDev faulty(c.sectors, c.bad);
  FillPattern(faulty);
  CRescueDev rescue(&faulty);
  // 0xEE is neither zero nor the pattern, so a sector the wrapper forgot to fill fails both
  // comparisons below.
  std::vector<uint8_t> buffer(static_cast<size_t>(c.count * SECTOR_SIZE), 0xEE);
  // True even when every requested sector is bad: a caller learns about losses from the record,
  // not from the result.
  ASSERT_TRUE(rescue.ReadSectors(buffer.data(), c.start, c.count));
  for (int64_t i = 0; i < c.count; ++i) {
    const uint8_t* got = buffer.data() + i * SECTOR_SIZE;
    const int64_t sector = c.start + i;
    if (IsBad(c.bad, sector)) {
      const std::vector<uint8_t> zeros(SECTOR_SIZE, 0);
      ASSERT_EQ(std::memcmp(got, zeros.data(), SECTOR_SIZE), 0) << "bad sector " << sector << " not zeroed";
    } else {
      ASSERT_EQ(std::memcmp(got, faulty.Sector(sector), SECTOR_SIZE), 0)
          << "good sector " << sector << " lost";
    }
  }
  EXPECT_EQ(rescue.Unreadable().Ranges(), c.recorded);
  // An upper limit and not an exact count, so the way of narrowing down bad runs may change as
  // long as it stays cheap.
  EXPECT_LE(faulty.FailureCount(), c.maxFailures);
  int64_t total = 0;
  for (const auto& r : c.recorded) total += r.count;
  EXPECT_EQ(rescue.CountUnreadable(c.start, c.count), total);
  EXPECT_EQ(rescue.FailedReadCount(), faulty.FailureCount());
}

// In RunPastTheRequest the bad run covers 900 to 3899 but the request ends at 1024, so just 1024 -
// 900 = 124 sectors are recorded. LongRunIsCrossedNotTried allows 60 failures for 10000 bad
// sectors, which a sector by sector search could not meet.
INSTANTIATE_TEST_SUITE_P(
    Rescue, RescueReadTest,
    testing::Values(
        RescueCase{"NoBadSector", 4096, {}, 0, 4096, {}, 0},
        RescueCase{"OneInTheMiddle", 4096, {{700, 1}}, 0, 2048, {{700, 1}}, 12},
        RescueCase{"FirstSectorOfRequest", 4096, {{100, 1}}, 100, 1024, {{100, 1}}, 3},
        RescueCase{"LastSectorOfRequest", 4096, {{1123, 1}}, 100, 1024, {{1123, 1}}, 14},
        RescueCase{"TwoNeighboursApart", 4096, {{500, 1}, {502, 1}}, 0, 1024, {{500, 1}, {502, 1}}, 30},
        RescueCase{"LongRunIsCrossedNotTried", 40000, {{5000, 10000}}, 0, 40000, {{5000, 10000}}, 60},
        RescueCase{"RunPastTheRequest", 4096, {{900, 3000}}, 0, 1024, {{900, 124}}, 20},
        RescueCase{"WholeRequestBad", 4096, {{0, 4096}}, 1000, 64, {{1000, 64}}, 20},
        RescueCase{"SeveralRunsInOneRead",
                   20000,
                   {{10, 5}, {3000, 200}, {9000, 1}},
                   0,
                   20000,
                   {{10, 5}, {3000, 200}, {9000, 1}},
                   80}),
    [](const testing::TestParamInfo<RescueCase>& info) { return info.param.name; });

TEST(RescueDev, AKnownBadRangeIsNotAskedForAgain) {
  FaultyDev faulty(8192, 1000, 2000);
  FillPattern(faulty);
  CRescueDev rescue(&faulty);
  std::vector<uint8_t> buffer(8192 * SECTOR_SIZE);
  ASSERT_TRUE(rescue.ReadSectors(buffer.data(), 0, 8192));
  const int64_t failures = faulty.FailureCount();
  // The first read recorded sectors 1000 to 2999. This one has to go around them, so the failure
  // count must not move, while the good sectors from 3000 on still arrive.
  ASSERT_TRUE(rescue.ReadSectors(buffer.data(), 0, 8192));
  EXPECT_EQ(faulty.FailureCount(), failures);
  EXPECT_EQ(std::memcmp(buffer.data() + 3000 * SECTOR_SIZE, faulty.Sector(3000), 5192 * SECTOR_SIZE), 0);
}

TEST(RescueDev, ARequestOutsideTheDeviceStillFails) {
  test::MemoryDev plain(100);
  CRescueDev rescue(&plain);
  std::vector<uint8_t> buffer(4 * SECTOR_SIZE);
  // 98 + 4 = 102 goes past the 100 sectors. Such a request is a caller's error, not damage, so it
  // fails and nothing is recorded as unreadable.
  EXPECT_FALSE(rescue.ReadSectors(buffer.data(), 98, 4));
  EXPECT_FALSE(rescue.ReadSectors(buffer.data(), -1, 1));
  EXPECT_EQ(rescue.Unreadable().TotalSectors(), 0);
}

// The scan's read-ahead cache over a failing card: one bad sector costs that sector, not the
// 3 MiB block around it, and the cache passes the record on.
TEST(RescueDev, TheCacheBlockKeepsEverySectorButTheBadOne) {
  FaultyDev faulty(2 * CACHE_BLOCK_SECTORS, 4321, 1);
  FillPattern(faulty);
  CRescueDev rescue(&faulty);
  StorageDevCache cache(&rescue);
  // The block may be looked at only after this has returned true.
  ASSERT_TRUE(cache.WaitForFilledBlock());
  const CacheBlock& block = cache.GetOldestBlock();
  EXPECT_EQ(block.sectorCount, CACHE_BLOCK_SECTORS);
  // This comparison and the next leave out sector 4321 alone, so the loss of a neighbour on either
  // side would show.
  EXPECT_EQ(std::memcmp(block.data, faulty.Sector(0), 4321 * SECTOR_SIZE), 0);
  EXPECT_EQ(std::memcmp(block.data + 4322 * SECTOR_SIZE, faulty.Sector(4322),
                        (CACHE_BLOCK_SECTORS - 4322) * SECTOR_SIZE),
            0);
  EXPECT_EQ(cache.CountUnreadable(0, CACHE_BLOCK_SECTORS), 1);
  EXPECT_EQ(cache.CountUnreadable(4322, 100), 0);
}

struct MapCase {
  std::string name;
  std::vector<SectorRange> added;
  std::vector<SectorRange> merged;
};

class UnreadableMapTest : public testing::TestWithParam<MapCase> {};

TEST_P(UnreadableMapTest, RangesMergeWhenTheyOverlapOrTouch) {
  CUnreadableMap map;
  for (const auto& r : GetParam().added) map.Add(r.start, r.count);
  EXPECT_EQ(map.Ranges(), GetParam().merged);
  int64_t total = 0;
  for (const auto& r : GetParam().merged) total += r.count;
  EXPECT_EQ(map.TotalSectors(), total);
}

// Ranges are start and count, so {10, 2} ends at 12 and touches {12, 3}. In Bridging, {11, 10}
// covers 11 to 20 and links both earlier ranges into 10 to 21, which is {10, 12}. Empty ranges and
// negative starts add nothing.
INSTANTIATE_TEST_SUITE_P(Map, UnreadableMapTest,
                         testing::Values(MapCase{"Apart", {{10, 2}, {20, 2}}, {{10, 2}, {20, 2}}},
                                         MapCase{"Touching", {{10, 2}, {12, 3}}, {{10, 5}}},
                                         MapCase{"TouchingFromAbove", {{12, 3}, {10, 2}}, {{10, 5}}},
                                         MapCase{"Inside", {{10, 10}, {12, 2}}, {{10, 10}}},
                                         MapCase{"Bridging", {{10, 2}, {20, 2}, {11, 10}}, {{10, 12}}},
                                         MapCase{"EmptyAndNegativeIgnored", {{10, 0}, {-5, 3}}, {}}),
                         [](const testing::TestParamInfo<MapCase>& info) { return info.param.name; });

TEST(UnreadableMap, CountsOnlyTheOverlap) {
  CUnreadableMap map;
  map.Add(100, 50);
  map.Add(300, 10);
  EXPECT_EQ(map.Count(0, 100), 0);
  EXPECT_EQ(map.Count(90, 20), 10);
  // Sectors 140 to 339 hold the last 10 of the first range and all 10 of the second.
  EXPECT_EQ(map.Count(140, 200), 20);
  // The end is exclusive: 100 + 50 = 150. Sector 150 itself is therefore in no range, and the next
  // lookup gives no value.
  EXPECT_EQ(map.RangeEndAt(120), 150);
  EXPECT_FALSE(map.RangeEndAt(150).has_value());
  EXPECT_EQ(map.NextStartAfter(150), 300);
}

}  // namespace
}  // namespace velmora
