/*
 * Checks how mountinfo text becomes a list of mounts and how that list answers which mount holds a
 * path. Most tests parse one shared sample and refer to its entries by index, so a line added or
 * removed in the sample shifts the indexes they use. The order of the list matters too: for mounts
 * stacked on one point, the later entry wins. The last test reads the running system's own table.
 */
#include "platform/mount_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::platform {
namespace {

// Lines as the kernel writes them: optional fields of every count, an escaped space in a
// mount point, a bind mount of a subfolder, two mounts stacked on one point, and lines
// that are cut or garbled.
constexpr const char* kSample =
    "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
    "28 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw,discard\n"
    "46 28 0:41 / /media/My\\040Card rw,nosuid,nodev,relatime shared:5 - fuseblk /dev/sdb1 "
    "rw,user_id=0,group_id=0,allow_other,blksize=4096\n"
    "47 28 8:18 /sub\\134dir /mnt/bind ro,relatime master:1 propagate_from:2 - vfat /dev/sdb2 rw,fmask=0022\n"
    "48 28 8:33 / /mnt/stack rw - exfat /dev/sdc1 rw\n"
    "49 48 8:34 / /mnt/stack rw - ntfs3 /dev/sdc2 ro,uid=0\n"
    "garbage\n"
    "50 28 8:1 / /cut rw -\n"
    "51 28 x:1 / /bad rw - ext4 /dev/sda1 rw\n"
    "\n"
    "52 28 8:49 / /no-super rw - vfat /dev/sdd1";

TEST(ParseMountInfo, ReadsEveryWellFormedLine) {
  const std::vector<MountEntry> mounts = ParseMountInfo(kSample);
  // Seven of the eleven lines survive. Dropped are the garbage line, the one with nothing after
  // its separator, the one with a major number of x, and the empty one. The last line has neither
  // super options nor a newline and is still kept.
  ASSERT_EQ(mounts.size(), 7u);

  const MountEntry& card = mounts[2];
  EXPECT_EQ(card.major, 0u);
  EXPECT_EQ(card.minor, 41u);
  EXPECT_EQ(card.root, "/");
  EXPECT_EQ(card.mountPoint, "/media/My Card");
  EXPECT_EQ(card.mountOptions, "rw,nosuid,nodev,relatime");
  EXPECT_EQ(card.fsType, "fuseblk");
  EXPECT_EQ(card.source, "/dev/sdb1");
  EXPECT_EQ(card.superOptions, "rw,user_id=0,group_id=0,allow_other,blksize=4096");

  // Two optional fields stand before the separator here and none in other lines, so the file
  // system type has to be found from the lone dash, not by a fixed column.
  const MountEntry& bind = mounts[3];
  EXPECT_EQ(bind.major, 8u);
  EXPECT_EQ(bind.minor, 18u);
  EXPECT_EQ(bind.root, "/sub\\dir");
  EXPECT_EQ(bind.mountPoint, "/mnt/bind");
  EXPECT_EQ(bind.fsType, "vfat");

  EXPECT_EQ(mounts[6].mountPoint, "/no-super");
  EXPECT_EQ(mounts[6].superOptions, "");
}

TEST(ParseMountInfo, ReadOnlyByMountOrBySuperblock) {
  const std::vector<MountEntry> mounts = ParseMountInfo(kSample);
  ASSERT_EQ(mounts.size(), 7u);
  // Either side is enough: entry 3 is ro in its mount options with an rw superblock, entry 5 is rw
  // in its mount options with an ro superblock.
  const struct {
    size_t index;
    bool readOnly;
  } rows[] = {{1, false}, {3, true}, {4, false}, {5, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(mounts[row.index].mountPoint);
    EXPECT_EQ(mounts[row.index].IsReadOnly(), row.readOnly);
  }
}

TEST(UnescapeMountField, Table) {
  // An escape is a backslash and three octal digits: 040 is 32, a space, and 134 is 92, a
  // backslash. Anything else passes through unchanged.
  const struct {
    const char* in;
    const char* out;
  } rows[] = {
      {"/media/My\\040Card", "/media/My Card"},
      {"a\\011b\\012c", "a\tb\nc"},
      {"back\\134slash", "back\\slash"},
      {"\\040", " "},
      {"short\\04", "short\\04"},  // cut escape stays as written
      {"nine\\089", "nine\\089"},  // not octal
      {"end\\", "end\\"},
      {"", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.in);
    EXPECT_EQ(UnescapeMountField(row.in), row.out);
  }
}

TEST(FindMountHolding, LongestMountPointWinsAndTheTopOfAStack) {
  const std::vector<MountEntry> mounts = ParseMountInfo(kSample);
  const struct {
    const char* path;
    const char* mountPoint;
  } rows[] = {
      {"/", "/"},
      {"/home/user", "/"},
      {"/media/My Card", "/media/My Card"},
      {"/media/My Card/DCIM/100", "/media/My Card"},
      {"/media/My Cardx", "/"},  // a longer name is not a folder below the mount point
      {"/mnt/bind/a", "/mnt/bind"},
      {"/mnt/stack/x", "/mnt/stack"},
      {"/proc/self", "/proc"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    const MountEntry* found = FindMountHolding(mounts, row.path);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->mountPoint, row.mountPoint);
  }
  // Of the two mounts on /mnt/stack the later one (ntfs3) is the one on top.
  EXPECT_EQ(FindMountHolding(mounts, "/mnt/stack/x")->fsType, "ntfs3");
}

TEST(FindMountHolding, NothingHoldsARelativePathWithoutARoot) {
  // With no entry for / in the table, even an absolute path can lie outside all mounts, so callers
  // have to expect null.
  const std::vector<MountEntry> mounts = ParseMountInfo("48 28 8:33 / /mnt/stack rw - exfat /dev/sdc1 rw\n");
  EXPECT_EQ(FindMountHolding(mounts, "/elsewhere"), nullptr);
  EXPECT_EQ(FindMountHolding({}, "/"), nullptr);
}

TEST(ReadMountTable, TheRunningSystemHasARoot) {
  const std::vector<MountEntry> mounts = ReadMountTable();
  ASSERT_FALSE(mounts.empty());
  const MountEntry* root = FindMountHolding(mounts, "/");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->mountPoint, "/");
  // A table that cannot be read gives an empty list, not an exception.
  EXPECT_TRUE(ReadMountTable("/nonexistent/velmora/mountinfo").empty());
}

}  // namespace
}  // namespace velmora::platform
