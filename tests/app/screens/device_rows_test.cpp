// The selection page's rows against device lists: the default external view, "Show Local
// Drives", a lone volume shown as its disk's group row, dynamic and stand-alone volumes, and
// the texts of the columns.
#include "app/screens/device_rows.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/external_disk.h"
#include "app/format_byte_size.h"
#include "app/screens/device_inventory.h"
#include "app/screens/device_list_model.h"
#include "app/screens/device_open_problem.h"
#include "app/screens/ui_text.h"
#include "platform/device_handle.h"
#include "storage/devices/storage_dev.h"
#include "storage/tables/file_system_type.h"
#include "support/image_fixture.h"

namespace velmora {
namespace {

constexpr uint32_t USB = 7;
constexpr uint32_t SATA = 11;
constexpr uint32_t ATA = 3;
constexpr uint32_t SD = 12;
constexpr uint32_t UNKNOWN = 0;

DeviceListDisk Disk(const std::string& product, uint32_t bus) {
  DeviceListDisk d;
  d.vendor = "Maker";
  d.product = product;
  d.busName = "BUS";
  d.busType = bus;
  d.sectors = 2048;
  d.external = IsExternalDisk({bus, false, false, false});
  return d;
}

DeviceListVolume Volume(int32_t disk, const std::u16string& label, bool dynamic = false,
                        bool standAlone = false) {
  DeviceListVolume v;
  v.disk = disk;
  v.label = label;
  v.fileSystemType = FS_FAT32;
  v.dynamic = dynamic;
  v.standAlone = standAlone;
  v.sectors = 1024;
  return v;
}

// A row as "D0*" (disk 0, group), "V1" (volume 1, item), "S2*" (stand-alone volume 2, group).
std::string Describe(const std::vector<DeviceRow>& rows) {
  std::string out;
  for (const DeviceRow& r : rows) {
    if (!out.empty()) out += ' ';
    out += r.kind == DeviceRowKind::Disk ? 'D' : r.kind == DeviceRowKind::Volume ? 'V' : 'S';
    out += std::to_string(r.index);
    if (r.group) out += '*';
  }
  return out;
}

struct RowsCase {
  const char* name;
  std::vector<DeviceListDisk> disks;
  std::vector<DeviceListVolume> volumes;
  std::string external;
  std::string all;
};

class DeviceRowsTest : public ::testing::TestWithParam<RowsCase> {};

TEST_P(DeviceRowsTest, BuildsBothViews) {
  const RowsCase& c = GetParam();
  EXPECT_EQ(Describe(BuildExternalRows(c.disks, c.volumes)), c.external);
  EXPECT_EQ(Describe(BuildAllRows(c.disks, c.volumes)), c.all);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, DeviceRowsTest,
    ::testing::Values(
        // A card reader with one FAT32 card: the volume alone, as a group row.
        RowsCase{"CardWithOneVolume", {Disk("Reader", SD)}, {Volume(0, u"CARD")}, "V0*", "D0* V0"},
        // A USB disk with two volumes: the disk and two items under it.
        RowsCase{"UsbDiskWithTwoVolumes",
                 {Disk("Stick", USB)},
                 {Volume(0, u"A"), Volume(0, u"B")},
                 "D0* V0 V1",
                 "D0* V0 V1"},
        // A SATA disk shows only with local drives.
        RowsCase{"SataDiskOnlyWithLocal",
                 {Disk("Internal", SATA), Disk("Stick", USB)},
                 {Volume(0, u"SYS"), Volume(0, u"DATA"), Volume(1, u"A"), Volume(1, u"B")},
                 "D1* V2 V3",
                 "D0* V0 V1 D1* V2 V3"},
        // What `velmora list` calls external, no more: a fixed disk of unknown bus is local.
        RowsCase{"UnknownBusIsLocal", {Disk("Odd", UNKNOWN)}, {}, "", "D0*"},
        RowsCase{"AtaIsLocal", {Disk("Old", ATA)}, {Volume(0, u"C")}, "", "D0* V0"},
        // Dynamic volumes: never in the external view, last (as group rows) with local drives.
        RowsCase{"DynamicVolumes",
                 {Disk("Member", SATA), Disk("Member", USB)},
                 {Volume(0, u"DYN", true), Volume(1, u"SPAN", true), Volume(1, u"PLAIN")},
                 "V2*",
                 "D0* D1* V2 V0* V1*"},
        // Floppy drives come first in both views.
        RowsCase{"StandAloneFirst",
                 {Disk("Stick", USB)},
                 {Volume(0, u"A"), Volume(-1, u"FLOPPY", false, true)},
                 "S1* V0*",
                 "S1* D0* V0"},
        RowsCase{"NoDevices", {}, {}, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct DiskTextCase {
  const char* name;
  std::string vendor;
  std::string product;
  uint32_t bus;
  std::string expected;
};

class DiskTextTest : public ::testing::TestWithParam<DiskTextCase> {};

TEST_P(DiskTextTest, FormatsVendorProductAndBus) {
  const DiskTextCase& c = GetParam();
  DeviceListDisk d;
  d.vendor = c.vendor;
  d.product = c.product;
  d.busName = "USB";
  d.busType = c.bus;
  EXPECT_EQ(DiskRowText(d), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, DiskTextTest,
    ::testing::Values(DiskTextCase{"VendorAndBus", "Kingston", "DataTraveler", USB,
                                   "Kingston DataTraveler USB"},
                      DiskTextCase{"NoVendor", "", "DataTraveler", USB, "DataTraveler USB"},
                      DiskTextCase{"ParenthesisedVendorIsNone", "(Standard)", "Reader", USB, "Reader USB"},
                      DiskTextCase{"AtaHasNoBusName", "WDC", "Blue", ATA, "WDC Blue"},
                      DiskTextCase{"AtaWithoutVendor", "", "Blue", ATA, "Blue"},
                      DiskTextCase{"CutTo49", "V", std::string(60, 'p'), ATA, "V " + std::string(47, 'p')}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VolumeRowText, LabelThenMountPointAndFileSystem) {
  DeviceListVolume v = Volume(0, u"CARD");
  v.mountPoint = "/media/card";
  EXPECT_EQ(VolumeRowText(v), "CARD(/media/card, FAT32)");
  v.mountPoint.clear();
  v.label.clear();
  EXPECT_EQ(VolumeRowText(v), "(*, FAT32)");
}

TEST(DeviceRowIcon, ExternalAndInternal) {
  const std::vector<DeviceListDisk> disks = {Disk("Internal", SATA), Disk("Stick", USB)};
  const std::vector<DeviceListVolume> volumes = {Volume(0, u"C"), Volume(1, u"A"),
                                                 Volume(-1, u"F", false, true)};
  EXPECT_EQ(DeviceRowIcon({DeviceRowKind::Disk, 0, true}, disks, volumes), 3);
  EXPECT_EQ(DeviceRowIcon({DeviceRowKind::Disk, 1, true}, disks, volumes), 1);
  EXPECT_EQ(DeviceRowIcon({DeviceRowKind::Volume, 0, false}, disks, volumes), 0);
  EXPECT_EQ(DeviceRowIcon({DeviceRowKind::Volume, 1, false}, disks, volumes), 1);
  EXPECT_EQ(DeviceRowIcon({DeviceRowKind::StandAloneVolume, 2, true}, disks, volumes), 1);
}

struct ExternalCase {
  const char* name;
  DiskFacts facts;
  bool external;
};

void PrintTo(const ExternalCase& c, std::ostream* os) { *os << c.name; }

class ExternalDiskTest : public ::testing::TestWithParam<ExternalCase> {};

TEST_P(ExternalDiskTest, TheRuleOfListAndTheDevicePage) {
  EXPECT_EQ(IsExternalDisk(GetParam().facts), GetParam().external);
}

constexpr uint32_t NVME = 17;
constexpr uint32_t VIRTIO = 14;
constexpr uint32_t LOOP = 15;

INSTANTIATE_TEST_SUITE_P(
    Disks, ExternalDiskTest,
    ::testing::Values(ExternalCase{"UsbStick", {USB, false, false, false}, true},
                      ExternalCase{"SdCard", {SD, false, false, false}, true},
                      ExternalCase{"RemovableMediaOnAnyBus", {SATA, true, false, false}, true},
                      ExternalCase{"SataDisk", {SATA, false, false, false}, false},
                      // Buses the Windows list calls external, but no card: the system's disk.
                      ExternalCase{"NvmeDisk", {NVME, false, false, false}, false},
                      ExternalCase{"VirtioDisk", {VIRTIO, false, false, false}, false},
                      ExternalCase{"UnknownBus", {UNKNOWN, false, false, false}, false},
                      // Somebody's attached image, perhaps another user's.
                      ExternalCase{"LoopDevice", {LOOP, false, true, false}, false},
                      ExternalCase{"RemovableLoopDevice", {LOOP, true, true, false}, false},
                      // The system booted from a stick: it is still the system.
                      ExternalCase{"SystemOnAUsbDisk", {USB, true, false, true}, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct ProblemCase {
  const char* name;
  int error;
  bool superUser;
  std::string text;
  bool rightWouldHelp;
};

void PrintTo(const ProblemCase& c, std::ostream* os) { *os << c.name; }

class DeviceOpenProblemTest : public ::testing::TestWithParam<ProblemCase> {};

TEST_P(DeviceOpenProblemTest, SaysWhatIsTrueForTheUser) {
  const ProblemCase& c = GetParam();
  EXPECT_EQ(DeviceOpenProblemText(c.error, c.superUser), c.text);
  EXPECT_EQ(DescribeDeviceOpenProblem(c.error, c.superUser).rightWouldHelp, c.rightWouldHelp);
}

const std::string kRefusedToRoot =
    "Cannot be opened, even as root: a container, a security policy or a lock keeps it away";

INSTANTIATE_TEST_SUITE_P(
    Errors, DeviceOpenProblemTest,
    ::testing::Values(
        ProblemCase{"PermissionForAUser", EPERM, false,
                    "Needs permission to read: run as root or as a member of group disk", true},
        ProblemCase{"AccessForAUser", EACCES, false,
                    "Needs permission to read: run as root or as a member of group disk", true},
        // Root is never told to run as root.
        ProblemCase{"PermissionForRoot", EPERM, true, kRefusedToRoot, false},
        ProblemCase{"AccessForRoot", EACCES, true, kRefusedToRoot, false},
        ProblemCase{"NoMedium", ENOMEDIUM, false, "No card in the reader: insert one and click Refresh",
                    false},
        ProblemCase{"NoMediumForRoot", ENOMEDIUM, true, "No card in the reader: insert one and click Refresh",
                    false},
        ProblemCase{"Busy", EBUSY, false,
                    "In use: another program holds it open. Close that program and click Refresh", false},
        ProblemCase{"Other", EIO, true, "Cannot be opened: Input/output error", false}),
    [](const auto& info) { return std::string(info.param.name); });

DeviceListDisk Image(const std::string& path) {
  DeviceListDisk d;
  d.product = path.substr(path.find_last_of('/') + 1);
  d.busName = "Image";
  d.busType = platform::BUS_TYPE_FILE_BACKED;
  d.sectors = 2048;
  d.path = path;
  d.external = true;
  return d;
}

// Two copies of one card, each with its one volume: the volume stands for its image as a
// group row, and the rows differ by the image file's name, with its whole path as the tip.
TEST(DeviceListModel, TwoImagesOfOneCardAreTold) {
  const std::vector<DeviceListDisk> disks = {Image("/home/ann/cards/before.img"),
                                             Image("/media/backup/cards/after.img")};
  const std::vector<DeviceListVolume> volumes = {Volume(0, u"CANON_SD"), Volume(1, u"CANON_SD")};
  DeviceListModel model(&disks, &volumes, false);
  ASSERT_EQ(Describe(model.Rows()), "V0* V1*");
  EXPECT_EQ(model.index(0, 0).data().toString(), model.index(1, 0).data().toString());
  EXPECT_EQ(model.index(0, 2).data().toString().toStdString(), "before.img");
  EXPECT_EQ(model.index(1, 2).data().toString().toStdString(), "after.img");
  for (int column = 0; column < 3; ++column) {
    EXPECT_EQ(model.index(0, column).data(Qt::ToolTipRole).toString().toStdString(),
              "/home/ann/cards/before.img");
    EXPECT_EQ(model.index(1, column).data(Qt::ToolTipRole).toString().toStdString(),
              "/media/backup/cards/after.img");
  }
}

// A card in a reader is not a file: its rows keep the Information column for problems.
TEST(DeviceListModel, ADeviceRowNamesNoFile) {
  std::vector<DeviceListDisk> disks = {Disk("Card Reader", SD)};
  disks[0].path = "/dev/sdc";
  const std::vector<DeviceListVolume> volumes = {Volume(0, u"CANON_SD"), Volume(0, u"SECOND")};
  DeviceListModel model(&disks, &volumes, false);
  ASSERT_EQ(Describe(model.Rows()), "D0* V0 V1");
  for (int row = 0; row < 3; ++row) EXPECT_TRUE(model.index(row, 2).data().toString().isEmpty()) << row;
  EXPECT_EQ(model.index(1, 0).data(Qt::ToolTipRole).toString().toStdString(), "/dev/sdc");
}

// A disk image whose last logical partition (exFAT) was deleted with sfdisk: the device page
// lists the volume the table no longer holds under the image, marked found, and a scan of its
// row reads that volume's own sectors.
TEST(DeviceListModel, AFoundVolumeIsListedUnderItsImageAndCanBeScanned) {
  test::ImageFixture fixture("lostpart/deleted_logical.img.gz");
  ASSERT_TRUE(fixture.Ok()) << fixture.Error();
  DeviceInventory inventory;
  std::string message;
  ASSERT_GE(inventory.AddImage(fixture.Path(), &message), 0) << message;
  DeviceListModel model(&inventory.Disks(), &inventory.Volumes(), false);
  const auto& rows = model.Rows();
  int foundRows = 0;
  for (size_t r = 0; r < rows.size(); ++r) {
    const std::string text = model.index(static_cast<int>(r), 0).data().toString().toStdString();
    const bool marked = text.find(Text(UiText::FoundVolumeMark)) != std::string::npos;
    if (rows[r].kind == DeviceRowKind::Disk) {
      EXPECT_FALSE(marked) << text;
      continue;
    }
    const DeviceListVolume& volume = inventory.Volumes()[static_cast<size_t>(rows[r].index)];
    EXPECT_EQ(marked, volume.found) << text;
    if (!volume.found) continue;
    ++foundRows;
    EXPECT_EQ(volume.fileSystemType, FS_EXFAT);
    EXPECT_NE(text.find("LOGEXFAT"), std::string::npos) << text;
    const auto request = inventory.RequestFor(rows[r]);
    ASSERT_TRUE(request.has_value());
    ASSERT_NE(request->device, nullptr);
    EXPECT_EQ(request->device->GetSectorCount(), 34816);
    EXPECT_TRUE(request->volumeFound);
  }
  EXPECT_EQ(foundRows, 1);
  EXPECT_EQ(inventory.Volumes().size(), 3u);
}

// The Open Disk Image filter names the container kinds beside the raw images; what a file is
// comes from its own bytes, so a QCOW2 disk under a raw image's name is read as the disk
// inside it.
TEST(OpenDiskImage, TheFilterNamesTheContainersAndTheBytesDecide) {
  const std::string filter = Text(UiText::DiskImageFiles);
  for (const char* pattern : {"*.img", "*.E01", "*.Ex01", "*.vhd", "*.vhdx", "*.vmdk", "*.qcow2", "*.001"})
    EXPECT_NE(filter.find(pattern), std::string::npos) << pattern;
  test::ImageFixture fixture("lostpart/deleted_logical.img.gz");
  ASSERT_TRUE(fixture.Ok()) << fixture.Error();
  char folder[] = "/tmp/velmora-open-image-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string disguised = std::string(folder) + "/card.bin";
  ASSERT_EQ(std::system(
                ("qemu-img convert -q -f raw -O qcow2 '" + fixture.Path() + "' '" + disguised + "'").c_str()),
            0);
  DeviceInventory inventory;
  std::string message;
  const int32_t disk = inventory.AddImage(disguised, &message);
  std::system(("rm -rf '" + std::string(folder) + "'").c_str());
  ASSERT_GE(disk, 0) << message;
  EXPECT_EQ(inventory.Disks()[static_cast<size_t>(disk)].sectors, 131072);
  EXPECT_EQ(inventory.Volumes().size(), 3u);
}

struct ByteSizeCase {
  const char* name;
  int64_t bytes;
  const char* text;
};

class ByteSizeTest : public ::testing::TestWithParam<ByteSizeCase> {};

// One way of writing a size on every screen: whole bytes, then three significant digits
// (never fewer than one decimal) and the unit after a space.
TEST_P(ByteSizeTest, OneFormatEverywhere) { EXPECT_EQ(FormatByteSize(GetParam().bytes), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(
    Sizes, ByteSizeTest,
    ::testing::Values(ByteSizeCase{"Zero", 0, "0 B"}, ByteSizeCase{"WholeBytes", 877, "877 B"},
                      ByteSizeCase{"BelowKilo", 1023, "1023 B"}, ByteSizeCase{"Kilo", 1024, "1.00 KB"},
                      ByteSizeCase{"KiloAndAHalf", 1536, "1.50 KB"},
                      ByteSizeCase{"TensOfMega", 26214400, "25.0 MB"},
                      ByteSizeCase{"HundredsOfMega", 260226498, "248.2 MB"},
                      ByteSizeCase{"Giga", 1073741824, "1.00 GB"},
                      ByteSizeCase{"GigaAndAHalf", 1612735201, "1.50 GB"},
                      ByteSizeCase{"RoundsUpToTheNextUnit", (int64_t{1} << 30) - 1, "1.00 GB"},
                      ByteSizeCase{"RoundsUpToTwoDigits", 10236, "10.0 KB"},
                      ByteSizeCase{"Tera", int64_t{3} << 40, "3.00 TB"},
                      ByteSizeCase{"ThousandsOfTera", int64_t{2000} << 40, "2000 TB"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora
