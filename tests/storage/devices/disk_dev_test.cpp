/*
 * Checks CDiskDev over a disk image file, a drive index and a handle supplied by the test. The
 * image tests read real temporary files, while the size and descriptor tests set the answers of a
 * FakeDeviceHandle and look at what the device makes of them. Order matters for callers:
 * GetSectorCount has to run before ReadSectors can succeed, and for a drive the bus type is known
 * only after QueryDeviceDescriptor.
 */
#include "storage/devices/disk_dev.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "storage/devices/fake_device_handle.h"
#include "support/image_fixture.h"

namespace velmora {
namespace {

// Sector s of the image is filled with the byte s + 1, so every read shows where it came from.
std::string NumberedSectors(int sectors, int trailing = 0) {
  std::string bytes;
  for (int s = 0; s < sectors; ++s) bytes.append(SECTOR_SIZE, static_cast<char>(s + 1));
  bytes.append(static_cast<size_t>(trailing), 'T');
  return bytes;
}

class DiskImageTest : public testing::Test {
 protected:
  // Has to be declared before disk_: members are initialised in this order, and disk_ opens the
  // path of this file. Destruction runs the other way, so the device goes before its file.
  test::TempFile image_{NumberedSectors(10), "disk.img"};
  CDiskDev disk_{image_.Path()};
};

TEST_F(DiskImageTest, EveryReadFailsBeforeTheSectorCountIsKnown) {
  ASSERT_TRUE(disk_.IsOpen());
  std::vector<uint8_t> buffer(SECTOR_SIZE);
  EXPECT_FALSE(disk_.ReadSectors(buffer.data(), 0, 1));
  // This call sets the size that reads are checked against, which is why the same read fails
  // before it and succeeds after it.
  EXPECT_EQ(disk_.GetSectorCount(), 10);
  EXPECT_TRUE(disk_.ReadSectors(buffer.data(), 0, 1));
  EXPECT_EQ(buffer[0], 1);
}

TEST_F(DiskImageTest, ReadPastTheEndIsShortenedAndLeavesTheRestOfTheBuffer) {
  ASSERT_EQ(disk_.GetSectorCount(), 10);
  std::vector<uint8_t> buffer(8 * SECTOR_SIZE, 0xEE);
  // Only sector 9 exists, so one sector is read and the result is still true. The return value
  // does not tell a caller that the other seven sectors of the buffer were left as they were.
  EXPECT_TRUE(disk_.ReadSectors(buffer.data(), 9, 8));
  EXPECT_EQ(buffer[0], 10);
  EXPECT_EQ(buffer[SECTOR_SIZE - 1], 10);
  for (size_t i = SECTOR_SIZE; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xEE) << i;
}

TEST_F(DiskImageTest, ReadsOutsideTheDiskFail) {
  ASSERT_EQ(disk_.GetSectorCount(), 10);
  std::vector<uint8_t> buffer(2 * SECTOR_SIZE);
  // A start equal to the sector count is refused, not shortened to an empty read.
  EXPECT_FALSE(disk_.ReadSectors(buffer.data(), 10, 1));
  EXPECT_FALSE(disk_.ReadSectors(buffer.data(), -1, 1));
  EXPECT_FALSE(disk_.ReadSectors(buffer.data(), 0, -1));
  // The sum of start and count does not fit in 64 signed bits here, so a range check cannot rely
  // on adding them first.
  EXPECT_FALSE(disk_.ReadSectors(buffer.data(), INT64_MAX, 1));
}

TEST_F(DiskImageTest, AnImageIsAFileBackedFixedDisk) {
  EXPECT_EQ(disk_.GetDriveIndex(), -1);
  EXPECT_EQ(disk_.GetDeviceType(), DEV_DISK);
  EXPECT_EQ(disk_.GetBusType(), 15u);
  DISK_GEOMETRY g;
  ASSERT_TRUE(disk_.GetGeometry(g));
  EXPECT_EQ(g.tracksPerCylinder, 255u);
  EXPECT_EQ(g.sectorsPerTrack, 63u);
  EXPECT_EQ(g.bytesPerSector, 512u);
  EXPECT_EQ(g.mediaType, 12);
  EXPECT_EQ(g.cylinders, 0);
  DiskDescriptorInfo info;
  ASSERT_TRUE(disk_.QueryDeviceDescriptor(info));
  EXPECT_EQ(info.busType, 15u);
  EXPECT_STREQ(info.product, std::filesystem::path(image_.Path()).filename().c_str());
  EXPECT_STREQ(info.vendor, "");
  EXPECT_STREQ(info.busName, "");
}

TEST(DiskImage, TrailingPartialSectorIsLeftOutAndCounted) {
  test::TempFile image(NumberedSectors(4, 100), "partial.img");
  CDiskDev disk(image.Path());
  EXPECT_EQ(disk.GetSectorCount(), 4);
  EXPECT_EQ(disk.GetTrailingBytes(), 100);
  std::vector<uint8_t> buffer(SECTOR_SIZE);
  EXPECT_TRUE(disk.ReadSectors(buffer.data(), 3, 1));
  EXPECT_EQ(buffer[0], 4);
  // The image does hold 100 bytes at this position, but a partial sector cannot be read through
  // ReadSectors; only GetTrailingBytes tells of it.
  EXPECT_FALSE(disk.ReadSectors(buffer.data(), 4, 1));
}

TEST(DiskImage, AMissingFileGivesADeviceThatIsNotOpen) {
  CDiskDev disk(std::string("/nonexistent/velmora/disk.img"));
  EXPECT_FALSE(disk.IsOpen());
  EXPECT_NE(disk.GetOpenError(), 0);
  EXPECT_EQ(disk.GetSectorCount(), 0);
  std::vector<uint8_t> buffer(SECTOR_SIZE);
  EXPECT_FALSE(disk.ReadSectors(buffer.data(), 0, 1));
  DISK_GEOMETRY g;
  EXPECT_FALSE(disk.GetGeometry(g));
  DiskDescriptorInfo info;
  EXPECT_FALSE(disk.QueryDeviceDescriptor(info));
}

TEST(DiskByIndex, IndicesOutsideTheDriveRangeAreNotOpen) {
  for (int32_t index : {-1, 32, 1000}) {
    SCOPED_TRACE(index);
    CDiskDev disk(index);
    EXPECT_FALSE(disk.IsOpen());
    EXPECT_EQ(disk.GetSectorCount(), 0);
  }
}

// The size rule through a stand-in drive: geometry G, no length, READ CAPACITY G + 100.
TEST(DiskSectorCount, CapacityWithinOneCylinderIsTrusted) {
  auto handle = std::make_unique<test::FakeDeviceHandle>();
  handle->geometry = platform::DiskGeometry{100, 12, 255, 63, 512};
  // The geometry gives 100 * 255 * 63 = 1606500 sectors, and one cylinder is 255 * 63 = 16065. The
  // capacity is 100 sectors larger, well within a cylinder, so it is taken as the size.
  const uint32_t g = 100 * 255 * 63;
  handle->capacity[0] = handle->capacity[1] = g + 100;
  // The device takes over the handle, so a plain pointer is kept to read the query counter
  // afterwards. It may be used only while disk is alive.
  test::FakeDeviceHandle* fake = handle.get();
  CDiskDev disk(std::move(handle), 3);
  EXPECT_EQ(disk.GetSectorCount(), g + 100);
  EXPECT_EQ(fake->capacityQueries, 2);
}

TEST(DiskSectorCount, LengthAtLeastTheGeometryNeedsNoCapacityQuery) {
  auto handle = std::make_unique<test::FakeDeviceHandle>();
  handle->geometry = platform::DiskGeometry{100, 12, 255, 63, 512};
  // The extra 511 bytes are not a whole sector and must be rounded away: the result stays 1606500
  // + 77 = 1606577.
  handle->length = uint64_t{100 * 255 * 63 + 77} * 512 + 511;
  test::FakeDeviceHandle* fake = handle.get();
  CDiskDev disk(std::move(handle), 0);
  EXPECT_EQ(disk.GetSectorCount(), 100 * 255 * 63 + 77);
  EXPECT_EQ(fake->capacityQueries, 0);
}

TEST(DiskSectorCount, NoGeometryMeansNoSize) {
  auto handle = std::make_unique<test::FakeDeviceHandle>();
  // A length alone is not enough: 1 MiB would be 2048 sectors, yet without geometry the size is 0.
  handle->length = 1 << 20;
  CDiskDev disk(std::move(handle), 0);
  EXPECT_EQ(disk.GetSectorCount(), 0);
}

TEST(DiskSectorCount, DisksBeyond2TiBKeepEverySector) {
  auto handle = std::make_unique<test::FakeDeviceHandle>();
  // Needs more than 32 bits; cut to 32 bits it would become 12345. The geometry below is rounded
  // down to whole cylinders, so the exact count can come only from the length.
  const uint64_t sectors = (uint64_t{1} << 32) + 12345;
  handle->geometry = platform::DiskGeometry{static_cast<int64_t>(sectors / (255 * 63)), 12, 255, 63, 512};
  handle->length = sectors * 512;
  CDiskDev disk(std::move(handle), 0);
  EXPECT_EQ(disk.GetSectorCount(), static_cast<int64_t>(sectors));
}

TEST(DiskDescriptor, StringsAreCleanedAndTheBusTypeIsStored) {
  auto handle = std::make_unique<test::FakeDeviceHandle>();
  handle->descriptor =
      platform::DeviceDescriptor{7, "        ", "Cruzer  Blade   ", "1.00", std::string(600, 'S')};
  CDiskDev disk(std::move(handle), 1);
  // The query below has a lasting effect: it stores the bus type in the device, which is 0 until
  // then.
  EXPECT_EQ(disk.GetBusType(), 0u);
  DiskDescriptorInfo info;
  ASSERT_TRUE(disk.QueryDeviceDescriptor(info));
  EXPECT_EQ(disk.GetBusType(), 7u);
  EXPECT_EQ(info.busType, 7u);
  EXPECT_STREQ(info.vendor, "");
  // The cut at the double space drops "Blade" as well as the padding.
  EXPECT_STREQ(info.product, "Cruzer ");
  EXPECT_STREQ(info.revision, "1.00");
  EXPECT_STREQ(info.busName, "USB Device");
  EXPECT_EQ(std::string(info.serialNumber), std::string(DESCRIPTOR_FIELD_SIZE - 1, 'S'));
}

}  // namespace
}  // namespace velmora
