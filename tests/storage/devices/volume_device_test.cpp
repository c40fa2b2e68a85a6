#include "storage/devices/volume_device.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/image_fixture.h"

namespace velmora {
namespace {

TEST(VolumeDevice, DriveLettersOpenNothingOnLinux) {
  for (char letter : {'c', 'C', 'z', '1', '\0'}) {
    SCOPED_TRACE(static_cast<int>(letter));
    CVolumeDevice volume(letter);
    EXPECT_FALSE(volume.IsOpen());
    EXPECT_EQ(volume.GetDriveLetter(), letter);
    EXPECT_EQ(volume.GetSectorCount(), 0);
    EXPECT_EQ(volume.GetMediaType(), 0);
    std::vector<uint8_t> buffer(SECTOR_SIZE);
    EXPECT_FALSE(volume.ReadSectors(buffer.data(), 0, 1));
  }
}

TEST(VolumeDevice, VolumeImageByPath) {
  std::string bytes(3 * SECTOR_SIZE + 7, 'a');
  bytes[2 * SECTOR_SIZE] = 'c';
  test::TempFile image(bytes, "volume.img");
  CVolumeDevice volume(image.Path());
  ASSERT_TRUE(volume.IsOpen());
  EXPECT_EQ(volume.GetDeviceType(), DEV_VOLUME);
  EXPECT_EQ(volume.GetSectorCount(), 3);
  EXPECT_EQ(volume.GetTrailingBytes(), 7);
  EXPECT_EQ(volume.GetMediaType(), 12);
  std::vector<uint8_t> buffer(SECTOR_SIZE);
  ASSERT_TRUE(volume.ReadSectors(buffer.data(), 2, 1));
  EXPECT_EQ(buffer[0], 'c');
  // No bound of its own: the system refuses the short read past the end.
  EXPECT_FALSE(volume.ReadSectors(buffer.data(), 3, 1));
}

TEST(VolumeDevice, OverrideReplacesTheSystemSize) {
  test::TempFile image(std::string(8 * SECTOR_SIZE, 'x'), "volume.img");
  CVolumeDevice volume(image.Path());
  volume.SetSectorCountOverride(5);
  EXPECT_EQ(volume.GetSectorCount(), 5);
  volume.SetSectorCountOverride(0);
  EXPECT_EQ(volume.GetSectorCount(), 8);
}

TEST(VolumeDevice, OpenReplacesAndCloseForgetsTheHandle) {
  test::TempFile small(std::string(2 * SECTOR_SIZE, 'x'), "a.img");
  test::TempFile large(std::string(6 * SECTOR_SIZE, 'y'), "b.img");
  CVolumeDevice volume(small.Path());
  EXPECT_EQ(volume.GetSectorCount(), 2);
  EXPECT_TRUE(volume.Open(large.Path()));
  EXPECT_EQ(volume.GetSectorCount(), 6);
  EXPECT_TRUE(volume.Close());
  EXPECT_FALSE(volume.IsOpen());
  EXPECT_EQ(volume.GetSectorCount(), 0);
  EXPECT_FALSE(volume.Open("/nonexistent/velmora/volume.img"));
  EXPECT_NE(volume.GetOpenError(), 0);
}

}  // namespace
}  // namespace velmora
