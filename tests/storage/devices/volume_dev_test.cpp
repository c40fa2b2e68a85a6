#include "storage/devices/volume_dev.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/memory_dev.h"

namespace velmora {
namespace {

TEST(VolumeDev, StartsInsideItsParent) {
  test::MemoryDev parent(1000);
  parent.Sector(63)[0] = 0x63;
  parent.Sector(999)[0] = 0x99;
  CVolumeDev volume(&parent, 63);
  EXPECT_EQ(volume.GetSectorCount(), 937);
  EXPECT_EQ(volume.GetDeviceType(), DEV_VOLUME);
  std::vector<uint8_t> buffer(SECTOR_SIZE);
  ASSERT_TRUE(volume.ReadSectors(buffer.data(), 0, 1));
  EXPECT_EQ(buffer[0], 0x63);
  ASSERT_TRUE(volume.ReadSectors(buffer.data(), 936, 1));
  EXPECT_EQ(buffer[0], 0x99);
  EXPECT_FALSE(volume.ReadSectors(buffer.data(), 937, 1));
}

TEST(VolumeDev, StartPastTheParentGivesNoSectorsAndNoWrap) {
  test::MemoryDev parent(10);
  CVolumeDev volume(&parent, 20);
  EXPECT_EQ(volume.GetSectorCount(), 0);
  std::vector<uint8_t> buffer(SECTOR_SIZE);
  EXPECT_FALSE(volume.ReadSectors(buffer.data(), INT64_MAX, 1));
  EXPECT_FALSE(volume.ReadSectors(buffer.data(), -30, 1));
}

}  // namespace
}  // namespace velmora
