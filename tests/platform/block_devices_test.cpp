/*
 * Checks the listing of whole disks, the mapping from sysfs paths to bus types, the SCSI capacity
 * command and its reply, path inspection, device handles and errno texts. The disk listing runs
 * against a folder tree built in the temp directory, whose root is passed as a parameter. The
 * capacity and bus type tests work on literals alone, while the inspection and handle tests use
 * small temp files plus /dev/null. Failures are expected to show as an empty list, zero, null or a
 * stored error number, so the tests compare those values.
 */
#include "platform/block_devices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/device_handle.h"
#include "platform/errno_text.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

// A made-up /sys/block with every kind of entry the kernel lists there.
class FakeSysBlock : public testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / "velmora-sysblock-test";
    // The folder name is fixed, so a run that died before TearDown can leave entries behind; they
    // would turn up in the listing.
    fs::remove_all(root_);
    for (const char* name :
         {"sdb", "sda", "sdaa", "mmcblk0", "mmcblk0boot0", "mmcblk0rpmb", "nvme0n1", "nvme0c0n1", "nvme1n2",
          "vda", "xvda", "hda", "ram0", "zram0", "dm-0", "md0", "loop0", "loop1", "sr0"}) {
      fs::create_directories(root_ / name);
    }
    // loop1 gets a backing file and loop0 does not; this is the one difference between them, and
    // it decides which of the two is listed.
    fs::create_directories(root_ / "loop1" / "loop");
    std::ofstream(root_ / "loop1" / "loop" / "backing_file") << "/tmp/card.img\n";
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(FakeSysBlock, ListsWholeDisksSortedByName) {
  // Ten of the 19 entries remain. The eMMC boot and RPMB areas, nvme0c0n1, the ram, zram, dm, md
  // and sr devices and the unbound loop0 drop out. The order is plain string order, so sdaa comes
  // between sda and sdb.
  EXPECT_EQ(ListWholeDisks(root_.string()),
            (std::vector<std::string>{"hda", "loop1", "mmcblk0", "nvme0n1", "nvme1n2", "sda", "sdaa", "sdb",
                                      "vda", "xvda"}));
}

TEST(ListWholeDisks, MissingDirectoryGivesNothing) {
  EXPECT_TRUE(ListWholeDisks("/nonexistent/velmora").empty());
}

TEST(BusTypeFromSysfsPath, Table) {
  // The USB row also contains host6 and target6, so the USB part has to win over the plain SCSI
  // host that gives 1 in the host32 row. Both ata rows look alike and differ by the sata flag: 11
  // with it, 3 without. loop0 and dm-0 share the virtual folder, yet dm-0 gives 0, as the empty
  // path does.
  const struct {
    const char* path;
    bool sata;
    uint32_t bus;
  } rows[] = {
      {"/sys/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb", false, 7},
      {"/sys/devices/pci0000:00/0000:00:17.0/ata3/host2/target2:0:0/2:0:0:0/block/sda", true, 11},
      {"/sys/devices/pci0000:00/0000:00:1f.1/ata1/host0/target0:0:0/0:0:0:0/block/sda", false, 3},
      {"/sys/devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/nvme0n1", false, 17},
      {"/sys/devices/pci0000:00/0000:00:14.5/mmc_host/mmc0/mmc0:aaaa/block/mmcblk0", false, 12},
      {"/sys/devices/pci0000:00/0000:00:04.0/virtio1/block/vda", false, 14},
      {"/sys/devices/virtual/block/loop0", false, 15},
      {"/sys/devices/pci0000:00/0000:00:10.0/host32/target32:0:0/32:0:0:0/block/sdc", false, 1},
      {"/sys/devices/virtual/block/dm-0", false, 0},
      {"", false, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(BusTypeFromSysfsPath(row.path, row.sata), row.bus);
  }
}

TEST(ReadCapacity10, CommandBlockAndReply) {
  const std::array<uint8_t, 10> cdb = ReadCapacity10Cdb();
  // 0x25 is the SCSI operation code of READ CAPACITY(10); the other nine bytes stay zero.
  EXPECT_EQ(cdb[0], 0x25);
  for (size_t i = 1; i < cdb.size(); ++i) EXPECT_EQ(cdb[i], 0) << i;
  // Both fields are big-endian: the last block address, then the block length 0x200. The result is
  // a count, so one is added: 0x00EDFFFF + 1 = 0x00EE0000.
  const uint8_t reply[8] = {0x00, 0xED, 0xFF, 0xFF, 0x00, 0x00, 0x02, 0x00};  // last LBA 0x00EDFFFF
  EXPECT_EQ(ParseReadCapacity10(reply), 0x00EE0000u);
  // An all-ones address means the disk does not fit 32 bits. Adding one must give neither a
  // wrapped count nor 2^32 blocks, but 0 for unknown.
  const uint8_t tooLarge[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 2, 0};
  EXPECT_EQ(ParseReadCapacity10(tooLarge), 0u);
  // One byte short of the eight-byte reply counts as no answer.
  EXPECT_EQ(ParseReadCapacity10(std::span<const uint8_t>(reply, 7)), 0u);
}

TEST(InspectPath, Kinds) {
  const fs::path dir = fs::temp_directory_path() / "velmora-inspect-test";
  fs::create_directories(dir);
  std::ofstream(dir / "file.img") << std::string(1000, 'x');
  EXPECT_EQ(InspectPath(dir.string()).kind, PathKind::Directory);
  const PathInfo file = InspectPath((dir / "file.img").string());
  EXPECT_EQ(file.kind, PathKind::RegularFile);
  EXPECT_EQ(file.size, 1000u);
  const PathInfo missing = InspectPath((dir / "missing").string());
  EXPECT_EQ(missing.kind, PathKind::Missing);
  EXPECT_EQ(missing.error, ErrorNotFound());
  EXPECT_EQ(InspectPath("/dev/null").kind, PathKind::Other);
  fs::remove_all(dir);
}

TEST(DeviceHandle, ImageFileReadsAndRefusesShortReads) {
  const fs::path path = fs::temp_directory_path() / "velmora-handle-test.img";
  // Three full 512-byte sectors and a tail of 10 bytes, 1546 in all, so that a read can start
  // inside the file and still run past its end.
  std::ofstream(path, std::ios::binary) << std::string(1536, 'a') + std::string(10, 'b');
  int error = -1;
  std::unique_ptr<IDeviceHandle> handle = OpenDeviceHandle(path.string(), &error);
  ASSERT_NE(handle, nullptr);
  EXPECT_TRUE(handle->IsRegularFile());
  EXPECT_EQ(handle->GetLength(), 1546u);
  char buffer[512];
  EXPECT_TRUE(handle->ReadAt(buffer, sizeof buffer, 1024));
  // Ten bytes remain at 1536. A partial read counts as a failure with an I/O error, so callers
  // need not check for a short count.
  EXPECT_FALSE(handle->ReadAt(buffer, sizeof buffer, 1536));
  EXPECT_EQ(handle->LastError(), ErrorIO());
  // Offset plus length would wrap to 511, which is below the file length; a bounds check on the
  // bare sum would let this read through.
  EXPECT_FALSE(handle->ReadAt(buffer, sizeof buffer, UINT64_MAX));
  EXPECT_EQ(handle->ReadCapacity(0), 0u);
  const std::optional<DiskGeometry> g = handle->GetGeometry();
  ASSERT_TRUE(g);
  EXPECT_EQ(g->mediaType, MEDIA_TYPE_FIXED);
  EXPECT_EQ(g->tracksPerCylinder, 255u);
  EXPECT_EQ(g->sectorsPerTrack, 63u);
  const std::optional<DeviceDescriptor> d = handle->GetDescriptor();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->busType, BUS_TYPE_FILE_BACKED);
  EXPECT_EQ(d->product, "velmora-handle-test.img");
  handle.reset();
  fs::remove(path);
}

TEST(DeviceHandle, OpenFailuresTellTheErrno) {
  int error = 0;
  EXPECT_EQ(OpenDeviceHandle("/nonexistent/velmora.img", &error), nullptr);
  EXPECT_EQ(error, ErrorNotFound());
  // The path exists but is a folder, which has its own error, apart from a missing path.
  EXPECT_EQ(OpenDeviceHandle(fs::temp_directory_path().string(), &error), nullptr);
  EXPECT_EQ(error, ErrorIsDirectory());
  EXPECT_EQ(OpenDeviceHandle("/dev/null", &error), nullptr);
  // Which error a character device gives is left open; it just has to replace the value left by
  // the call before.
  EXPECT_NE(error, 0);
}

TEST(ErrnoText, SystemTexts) {
  EXPECT_EQ(ErrnoText(ErrorAccessDenied()), "Permission denied");
  EXPECT_EQ(ErrnoText(ErrorNotFound()), "No such file or directory");
  EXPECT_EQ(ErrnoText(ErrorIsDirectory()), "Is a directory");
  EXPECT_FALSE(ErrnoText(123456).empty());
}

}  // namespace
}  // namespace velmora::platform
