// The drive list's own rules: the order of entries, the hardware texts, and whether a mount
// point shares storage with an entry.
#include "storage/drive_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "storage/devices/fake_device_handle.h"

namespace velmora::test {
namespace {

// A case gives mount points by original position and expects names by that same position: e2 is
// the entry that stood third.
struct RotateCase {
  const char* name;
  std::vector<std::string> mounts;  // in list order; "" = not mounted
  std::vector<std::string> expected;
};

class RotateTest : public testing::TestWithParam<RotateCase> {};

TEST_P(RotateTest, StartsWithTheFirstMountedEntry) {
  DriveList entries;
  for (size_t i = 0; i < GetParam().mounts.size(); ++i) {
    entries.push_back(std::make_unique<DriveListEntry>());
    entries.back()->mountPoint = GetParam().mounts[i];
    // The name records the starting index, since entries with an empty mount point could not be
    // told apart after the move.
    entries.back()->sourceName = "e" + std::to_string(i);
  }
  RotateToFirstMounted(entries);
  std::vector<std::string> order;
  for (const auto& e : entries) order.push_back(e->sourceName);
  EXPECT_EQ(order, GetParam().expected);
}

// The first case shows a rotation and not a sort: index 2 is the first mounted entry, so e2 leads,
// e3 follows it although it is unmounted, and e0 and e1 wrap round to the end. With no mounted
// entry, or no entry at all, the list must come back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Lists, RotateTest,
    testing::Values(
        // Disk 0 without mount points, disk 1 mounted on /media/F: disk 1 first.
        RotateCase{"UnmountedFirstDiskGoesLast", {"", "", "/media/F", ""}, {"e2", "e3", "e0", "e1"}},
        RotateCase{"NothingMountedKeepsItsOrder", {"", "", ""}, {"e0", "e1", "e2"}},
        RotateCase{"AlreadyFirst", {"/", ""}, {"e0", "e1"}}, RotateCase{"Empty", {}, {}}),
    [](const testing::TestParamInfo<RotateCase>& info) { return info.param.name; });

DiskDescriptorInfo Descriptor(uint32_t bus, const char* vendor, const char* product, const char* busName) {
  DiskDescriptorInfo info;
  info.busType = bus;
  CopyDescriptorField(info.vendor, vendor);
  CopyDescriptorField(info.product, product);
  CopyDescriptorField(info.busName, busName);
  return info;
}

// Both texts come from the same descriptor; they differ in spacing and in when the bus name is
// added.
struct DescriptionCase {
  const char* name;
  DiskDescriptorInfo info;
  const char* partition;
  const char* dynamicMember;
};

class DescriptionTest : public testing::TestWithParam<DescriptionCase> {};

TEST_P(DescriptionTest, NamesTheHardware) {
  EXPECT_EQ(PartitionDescription(GetParam().info), GetParam().partition);
  EXPECT_EQ(DynamicMemberDescription(GetParam().info), GetParam().dynamicMember);
}

// The partition text joins the parts with one space; the member text puts two between vendor and
// product and adds the bus name only in the SCSI case. An empty or parenthesised vendor leaves no
// leading space. In the last case 20 + 1 + 28 bytes make exactly 49, so only the bus name is lost,
// while the member text's second space makes 50 and costs the final letter.
INSTANTIATE_TEST_SUITE_P(
    Disks, DescriptionTest,
    testing::Values(
        DescriptionCase{"UsbWithVendor", Descriptor(7, "SanDisk", "Ultra", "USB Device"),
                        "SanDisk Ultra USB Device", "SanDisk  Ultra"},
        DescriptionCase{"AtaHasNoBusName", Descriptor(3, "WDC", "WD10EZEX", "ATA Bus"), "WDC WD10EZEX",
                        "WDC  WD10EZEX"},
        DescriptionCase{"ScsiMemberNamesItsBus", Descriptor(1, "", "Virtual Disk", "SCSI Disk Device"),
                        "Virtual Disk SCSI Disk Device", "Virtual Disk SCSI Disk Device"},
        DescriptionCase{"ParenthesisedVendorIsNone",
                        Descriptor(7, "(Standard disk drives)", "Card", "USB Device"), "Card USB Device",
                        "Card"},
        DescriptionCase{"CutTo49Bytes",
                        Descriptor(7, "VendorNameThatIsLong", "ProductNameThatIsLongerStill", "USB Device"),
                        "VendorNameThatIsLong ProductNameThatIsLongerStill",
                        "VendorNameThatIsLong  ProductNameThatIsLongerStil"}),
    [](const testing::TestParamInfo<DescriptionCase>& info) { return info.param.name; });

class SameStorage : public testing::Test {
 protected:
  std::unique_ptr<DriveListEntry> Entry(const std::string& mountPoint, CDiskDev* disk, int64_t start,
                                        int64_t count) {
    auto e = std::make_unique<DriveListEntry>();
    e->mountPoint = mountPoint;
    e->members.push_back({start, count, disk});
    return e;
  }
  // Entries keep plain pointers to these disks, so the fixture owns them and they outlive every
  // list a test builds.
  CDiskDev disk0{std::make_unique<FakeDeviceHandle>(), 0};
  CDiskDev disk1{std::make_unique<FakeDeviceHandle>(), 1};
};

TEST_F(SameStorage, ByMountPointOrOverlappingExtents) {
  DriveList list;
  list.push_back(Entry("/media/E", &disk0, 2048, 1000));
  list.push_back(Entry("/media/F", &disk0, 4096, 1000));
  list.push_back(Entry("/media/G", &disk1, 2048, 1000));
  // Sectors 2500 to 2599 lie within E's 2048 to 3047 and below F's 4096. G covers the same numbers
  // as E, but on disk1, so comparing sector numbers alone would wrongly match it.
  const auto unmounted = Entry("", &disk0, 2500, 100);
  EXPECT_TRUE(IsSameStorage(*list[0], "/media/E", list));
  EXPECT_FALSE(IsSameStorage(*list[0], "/media/F", list));    // has a mount point of its own
  EXPECT_TRUE(IsSameStorage(*unmounted, "/media/E", list));   // inside E's extent
  EXPECT_FALSE(IsSameStorage(*unmounted, "/media/F", list));  // same disk, no overlap
  EXPECT_FALSE(IsSameStorage(*unmounted, "/media/G", list));  // other disk
  EXPECT_FALSE(IsSameStorage(*unmounted, "/media/H", list));  // no such volume
}

}  // namespace
}  // namespace velmora::test
