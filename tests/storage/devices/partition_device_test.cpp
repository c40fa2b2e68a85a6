/*
 * Checks that CPartitionDevice shows a window of a parent disk as a device of its own. Sector
 * numbers are relative to the partition; a request is checked against the window first and only
 * then shifted by the start sector and passed on. If redirectDevice is set, reads and size come
 * from that device instead, without a shift. The read counter of MemoryDev shows which device was
 * really asked.
 */
#include "storage/devices/partition_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/memory_dev.h"

namespace velmora {
namespace {

struct WindowCase {
  const char* name;
  int64_t start;
  int64_t count;
  bool ok;
};

// A partition of 100 sectors at sector 50 of a 200-sector disk.
class PartitionWindowTest : public testing::TestWithParam<WindowCase> {
 protected:
  void SetUp() override {
    // Sector numbers below 200 fit in one byte, so the first byte names its sector without
    // ambiguity.
    for (int64_t s = 0; s < 200; ++s) disk_.Sector(s)[0] = static_cast<uint8_t>(s);
  }
  test::MemoryDev disk_{200};
  CPartitionDevice partition_{&disk_, 50, 100};
};

TEST_P(PartitionWindowTest, ReadsOnlyInsideTheWindow) {
  const WindowCase& c = GetParam();
  // Refused reads never touch the buffer, so the huge cases need no room.
  std::vector<uint8_t> buffer(static_cast<size_t>(std::clamp<int64_t>(c.count, 1, 100)) * SECTOR_SIZE, 0xEE);
  const int64_t readsBefore = disk_.ReadCount();
  EXPECT_EQ(partition_.ReadSectors(buffer.data(), c.start, c.count), c.ok);
  if (c.ok) {
    EXPECT_EQ(disk_.ReadCount(), readsBefore + 1);
    if (c.count > 0) {
      // The shift made visible: sector 0 of the partition is disk sector 50, and a start of 90
      // must give 140.
      EXPECT_EQ(buffer[0], static_cast<uint8_t>(50 + c.start));
    }
  } else {
    EXPECT_EQ(disk_.ReadCount(), readsBefore) << "a refused read must not reach the disk";
    EXPECT_EQ(buffer[0], 0xEE);
  }
}

// The window has 100 sectors, so 90 + 10 = 100 is just allowed and 90 + 11 = 101 is not. In the
// two huge cases start plus count exceeds INT64_MAX; a wrapped negative sum would look like a
// request that fits.
INSTANTIATE_TEST_SUITE_P(
    Table, PartitionWindowTest,
    testing::Values(WindowCase{"FirstSector", 0, 1, true}, WindowCase{"WholeWindow", 0, 100, true},
                    WindowCase{"EndsOnLastSector", 90, 10, true},
                    WindowCase{"OneBeyondTheEnd", 90, 11, false}, WindowCase{"StartAtTheEnd", 100, 1, false},
                    WindowCase{"NegativeStart", -1, 1, false}, WindowCase{"NegativeCount", 0, -1, false},
                    WindowCase{"HugeCountDoesNotWrap", 1, INT64_MAX, false},
                    WindowCase{"HugeStartDoesNotWrap", INT64_MAX, 1, false}),
    [](const testing::TestParamInfo<WindowCase>& info) { return info.param.name; });

TEST(PartitionDevice, ReportsItsOwnSizeAndType) {
  test::MemoryDev disk(200);
  CPartitionDevice partition(&disk, 50, 100);
  EXPECT_EQ(partition.GetSectorCount(), 100);
  EXPECT_EQ(partition.GetDeviceType(), DEV_PARTITION);
  EXPECT_EQ(partition.GetParent(), &disk);
  EXPECT_EQ(partition.GetStartSector(), 50);
}

TEST(PartitionDevice, RedirectDeviceAnswersReadsAndSizeWithoutOffset) {
  test::MemoryDev disk(200);
  // This is where a shifted read of sector 0 would land, so getting 0xD1 would show that the
  // redirect was passed over.
  disk.Sector(50)[0] = 0xD1;
  auto decrypted = std::make_unique<test::MemoryDev>(80, DEV_VOLUME);
  decrypted->Sector(0)[0] = 0xC0;
  decrypted->Sector(79)[0] = 0xC1;
  CPartitionDevice partition(&disk, 50, 100);
  partition.redirectDevice = std::move(decrypted);
  // The size is that of the redirect device, 80, and not the 100 sectors of the window.
  EXPECT_EQ(partition.GetSectorCount(), 80);
  std::vector<uint8_t> buffer(SECTOR_SIZE);
  ASSERT_TRUE(partition.ReadSectors(buffer.data(), 0, 1));
  EXPECT_EQ(buffer[0], 0xC0);
  ASSERT_TRUE(partition.ReadSectors(buffer.data(), 79, 1));
  EXPECT_EQ(buffer[0], 0xC1);
  EXPECT_EQ(disk.ReadCount(), 0);
}

}  // namespace
}  // namespace velmora
