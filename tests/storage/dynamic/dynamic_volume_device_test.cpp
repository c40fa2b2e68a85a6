// Where each dynamic volume device finds a volume sector: member disks are memory devices
// whose every sector is stamped with its disk and sector number, so a read shows where the
// data came from.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "storage/dynamic/mirror_volume_device.h"
#include "storage/dynamic/raid5_volume_device.h"
#include "storage/dynamic/simple_volume_device.h"
#include "storage/dynamic/spanned_volume_device.h"
#include "storage/dynamic/striped_volume_device.h"
#include "support/memory_dev.h"

namespace velmora::test {
namespace {

// Sector s of disk d holds d in its first 4 bytes and s in the next 8.
std::unique_ptr<MemoryDev> StampedDisk(uint32_t d, int64_t sectors) {
  auto disk = std::make_unique<MemoryDev>(sectors);
  // Both stamps are raw copies in the host's byte order, which OriginOf undoes with the same two
  // copies, so the layout here and there must change together.
  for (int64_t s = 0; s < sectors; ++s) {
    std::memcpy(disk->Sector(s), &d, 4);
    std::memcpy(disk->Sector(s) + 4, &s, 8);
  }
  return disk;
}

// The sector counts from the start of the disk, not of the member, so expected values include the
// member's start. A sector of zeros decodes to {0, 0}, which no stamped disk holds because disk
// numbers begin at 1.
struct Origin {
  uint32_t disk;
  int64_t sector;
  bool operator==(const Origin&) const = default;
};

Origin OriginOf(const uint8_t* sector) {
  Origin o{};
  std::memcpy(&o.disk, sector, 4);
  std::memcpy(&o.sector, sector + 4, 8);
  return o;
}

// A failed read is recorded but does not stop the test, because a fatal assertion cannot be used
// in a function that returns a value. The caller then compares whatever the buffer holds.
Origin ReadOne(IStorageDev& dev, int64_t s) {
  std::vector<uint8_t> buffer(SECTOR_SIZE);
  EXPECT_TRUE(dev.ReadSectors(buffer.data(), s, 1));
  return OriginOf(buffer.data());
}

// The index counts from 0 while disk stamps count from 1, so member 0 on disks[0] reads back as
// disk 1. The offset is the member's first sector within the volume; only the spanned layouts here
// pass one.
DynamicMember Member(IStorageDev* disk, int32_t index, int64_t start, int64_t count, int64_t offset = 0) {
  DynamicMember m;
  m.index = index;
  m.diskId = "disk" + std::to_string(index);
  m.diskStart = start;
  m.sectorCount = count;
  m.volumeOffset = offset;
  m.disk = disk;
  return m;
}

// Only the size is set, so the stripe size keeps its default. The striped and RAID5 expectations
// below rely on that default giving 128-sector stripes.
DynamicVolumeInfo Info(int64_t size) {
  DynamicVolumeInfo info;
  info.sizeSectors = size;
  return info;
}

class DynamicDevices : public testing::Test {
 protected:
  void SetUp() override {
    // disks[0] is stamped 1, disks[1] is stamped 2 and disks[2] is stamped 3. 4,096 sectors leave
    // room for the furthest member used, which ends at 70 + 1,024 = 1,094.
    for (uint32_t d = 1; d <= 3; ++d) disks.push_back(StampedDisk(d, 4096));
  }
  std::vector<std::unique_ptr<MemoryDev>> disks;
};

struct MapCase {
  const char* name;
  int32_t type;
  int64_t volumeSector;
  Origin expected;
};

class DynamicMapping : public DynamicDevices, public testing::WithParamInterface<MapCase> {};

TEST_P(DynamicMapping, VolumeSectorComesFromItsMember) {
  const MapCase& c = GetParam();
  std::unique_ptr<IStorageDev> dev;
  // A new type in the table needs its own case here: dev starts out null and is dereferenced after
  // the switch. Members of one volume start at different disk sectors, so a wrong member or a
  // forgotten start shows up in the result.
  switch (c.type) {
    case DYNAMIC_SIMPLE:
      dev = std::make_unique<CSimpleVolumeDevice>(Info(1000),
                                                  std::vector{Member(disks[0].get(), 0, 100, 1000)});
      break;
    case DYNAMIC_SPANNED:
      // The second member's volume offset, 1,000, equals the first one's length, so the two join
      // without a gap. Volume sector 1,200 becomes 1,200 - 1,000 = 200 within that member and 20 +
      // 200 = 220 on its disk.
      dev = std::make_unique<CSpannedVolumeDevice>(
          Info(1500),
          std::vector{Member(disks[0].get(), 0, 10, 1000, 0), Member(disks[1].get(), 1, 20, 500, 1000)});
      break;
    case DYNAMIC_STRIPED:
      dev = std::make_unique<CStripedVolumeDevice>(
          Info(3 * 1024),
          std::vector{Member(disks[0].get(), 0, 50, 1024), Member(disks[1].get(), 1, 60, 1024),
                      Member(disks[2].get(), 2, 70, 1024)});
      break;
    case DYNAMIC_RAID5:
      // Three members of 1,024 sectors give only 2 * 1,024 sectors of volume, since one stripe in
      // each row holds parity.
      dev = std::make_unique<CRaid5VolumeDevice>(
          Info(2 * 1024),
          std::vector{Member(disks[0].get(), 0, 50, 1024), Member(disks[1].get(), 1, 60, 1024),
                      Member(disks[2].get(), 2, 70, 1024)});
      break;
  }
  EXPECT_EQ(ReadOne(*dev, c.volumeSector), c.expected);
}

// Striped sector 385 is stripe 3, offset 1: with three members that is row 1 of member 0, so disk
// sector 50 + 128 + 1 = 179. A RAID5 row carries only two data stripes, so sector 384, stripe 3,
// is the second one of row 1; it follows member 2 and wraps round to member 0, at 50 + 128 = 178.
INSTANTIATE_TEST_SUITE_P(
    Sectors, DynamicMapping,
    testing::Values(MapCase{"SimpleSector5", DYNAMIC_SIMPLE, 5, {1, 105}},
                    MapCase{"SpannedFirstMember", DYNAMIC_SPANNED, 999, {1, 1009}},
                    // Sector 1,200 is 200 sectors into the second member.
                    MapCase{"SpannedSecondMember", DYNAMIC_SPANNED, 1200, {2, 220}},
                    // 300 / 128 = 2: member 2, row 0, offset 44.
                    MapCase{"StripedSector300", DYNAMIC_STRIPED, 300, {3, 70 + 44}},
                    MapCase{"StripedSecondRow", DYNAMIC_STRIPED, 3 * 128 + 1, {1, 50 + 128 + 1}},
                    // Row 0 keeps parity on member 2: sector 0 is on member 0.
                    MapCase{"Raid5Sector0", DYNAMIC_RAID5, 0, {1, 50}},
                    MapCase{"Raid5Sector128", DYNAMIC_RAID5, 128, {2, 60}},
                    // Row 1 keeps parity on member 1: its first stripe is on member 2.
                    MapCase{"Raid5Sector256", DYNAMIC_RAID5, 256, {3, 70 + 128}},
                    MapCase{"Raid5Sector384", DYNAMIC_RAID5, 384, {1, 50 + 128}},
                    // Row 2 keeps parity on member 0.
                    MapCase{"Raid5Sector512", DYNAMIC_RAID5, 512, {2, 60 + 256}}),
    [](const testing::TestParamInfo<MapCase>& info) { return info.param.name; });

TEST_F(DynamicDevices, Raid5RebuildsAMissingMemberFromParity) {
  // Row 0 of a 3-member volume: data on members 0 and 1, parity (their XOR) on member 2.
  for (int64_t s = 0; s < 128; ++s) {
    // These bytes replace the stamps. The two patterns differ, so returning the wrong member
    // cannot pass for a rebuild. For s = 1 and i = 2, a is 9, b is 13 + 6 + 1 = 20 and the parity
    // is 9 ^ 20 = 29.
    for (int i = 0; i < SECTOR_SIZE; ++i) {
      const auto a = static_cast<uint8_t>(s * 7 + i);
      const auto b = static_cast<uint8_t>(s * 13 + i * 3 + 1);
      disks[0]->Sector(s)[i] = a;
      disks[1]->Sector(s)[i] = b;
      disks[2]->Sector(s)[i] = static_cast<uint8_t>(a ^ b);
    }
  }
  auto members = std::vector{Member(disks[0].get(), 0, 0, 1024), Member(disks[1].get(), 1, 0, 1024),
                             Member(disks[2].get(), 2, 0, 1024)};
  CRaid5VolumeDevice whole(Info(2048), members);
  // The entry stays in the list with a null disk, so the other members keep their places in the
  // layout. It is cleared only after the complete volume has been built from the same list.
  members[1].disk = nullptr;
  CRaid5VolumeDevice degraded(Info(2048), members);
  std::vector<uint8_t> expected(256 * SECTOR_SIZE);
  std::vector<uint8_t> actual(256 * SECTOR_SIZE);
  // 256 sectors are exactly row 0: the first 128 come from member 0 and the next 128 from member
  // 1, the half that the degraded volume has to compute.
  ASSERT_TRUE(whole.ReadSectors(expected.data(), 0, 256));
  ASSERT_TRUE(degraded.ReadSectors(actual.data(), 0, 256));
  EXPECT_EQ(actual, expected);
  // Two equal buffers could still both be wrong, so one byte is tied to the disk itself: volume
  // sector 128 is sector 0 of member 1, where byte 5 is 5 * 3 + 1 = 16.
  EXPECT_EQ(actual[128 * SECTOR_SIZE + 5], disks[1]->Sector(0)[5]);
}

TEST_F(DynamicDevices, Raid5FailsWhenTwoMembersAreMissing) {
  auto members = std::vector{Member(disks[0].get(), 0, 0, 1024), Member(nullptr, 1, 0, 1024),
                             Member(nullptr, 2, 0, 1024)};
  CRaid5VolumeDevice dev(Info(2048), members);
  std::vector<uint8_t> buffer(SECTOR_SIZE);
  // Sector 128 belongs to member 1. Rebuilding it takes both other members, and member 2 is
  // missing too, so the read has to report failure.
  EXPECT_FALSE(dev.ReadSectors(buffer.data(), 128, 1));
}

TEST_F(DynamicDevices, MirrorReadsEverythingFromTheSecondPlexWhenTheFirstIsMissing) {
  auto second =
      std::make_unique<CSimpleVolumeDevice>(Info(1000), std::vector{Member(disks[1].get(), 0, 30, 1000)});
  CMirrorVolumeDevice mirror(Info(1000), nullptr, std::move(second));
  std::vector<uint8_t> buffer(200 * SECTOR_SIZE);
  // The plex starts at disk sector 30, so volume sectors 10 to 209 are disk sectors 40 to 239. The
  // first and last are checked, which covers the whole length of the request.
  ASSERT_TRUE(mirror.ReadSectors(buffer.data(), 10, 200));
  EXPECT_EQ(OriginOf(buffer.data()), (Origin{2, 40}));
  EXPECT_EQ(OriginOf(buffer.data() + 199 * SECTOR_SIZE), (Origin{2, 239}));
}

TEST(DynamicMirror, SectorsNeitherPlexReadsStayZeroAndTheReadFails) {
  // The two bad ranges are 100 to 109 and 105 to 114, so they overlap in 105 to 109. Both members
  // start at 0, which keeps volume and disk sectors equal. The devices are declared before the
  // mirror because its plexes point to them.
  FaultyDev a(1000, 100, 10);
  FaultyDev b(1000, 105, 10);
  std::memset(a.Sector(0), 0xAA, 1000 * SECTOR_SIZE);
  std::memset(b.Sector(0), 0xBB, 1000 * SECTOR_SIZE);
  CMirrorVolumeDevice mirror(
      Info(1000), std::make_unique<CSimpleVolumeDevice>(Info(1000), std::vector{Member(&a, 0, 0, 1000)}),
      std::make_unique<CSimpleVolumeDevice>(Info(1000), std::vector{Member(&b, 0, 0, 1000)}));
  std::vector<uint8_t> buffer(63 * SECTOR_SIZE);
  // One request spans good, half-bad and fully bad sectors, 63 to 125. The failure covers the
  // request as a whole, yet sectors that either plex could supply must still arrive in the buffer.
  EXPECT_FALSE(mirror.ReadSectors(buffer.data(), 63, 63));
  EXPECT_EQ(buffer[(99 - 63) * SECTOR_SIZE], 0xAA);   // before either bad range: first plex
  EXPECT_EQ(buffer[(100 - 63) * SECTOR_SIZE], 0xBB);  // first plex bad: second plex
  EXPECT_EQ(buffer[(105 - 63) * SECTOR_SIZE], 0x00);  // both bad
  EXPECT_EQ(buffer[(110 - 63) * SECTOR_SIZE], 0xAA);
}

TEST_F(DynamicDevices, StripedMemberWithoutDiskReadsZerosAndAFailedMemberReadFails) {
  FaultyDev bad(4096, 0, 4096);
  auto members = std::vector{Member(disks[0].get(), 0, 0, 1024), Member(nullptr, 1, 0, 1024)};
  CStripedVolumeDevice missing(Info(2048), members);
  // The 0xEE fill proves that the zeros of the missing member are written by the device and were
  // not there before.
  std::vector<uint8_t> buffer(256 * SECTOR_SIZE, 0xEE);
  EXPECT_TRUE(missing.ReadSectors(buffer.data(), 0, 256));
  EXPECT_EQ(OriginOf(buffer.data()), (Origin{1, 0}));
  EXPECT_EQ(OriginOf(buffer.data() + 128 * SECTOR_SIZE), (Origin{0, 0}));
  // A member with no disk and a member whose disk fails are treated differently: the first gives
  // zeros and success, the second makes the whole read fail.
  members[1].disk = &bad;
  CStripedVolumeDevice failing(Info(2048), members);
  EXPECT_FALSE(failing.ReadSectors(buffer.data(), 0, 256));
}

struct BoundsCase {
  const char* name;
  int64_t start;
  int64_t count;
  bool ok;
};

class DynamicBounds : public DynamicDevices, public testing::WithParamInterface<BoundsCase> {};

TEST_P(DynamicBounds, RequestsOutsideTheVolume) {
  CSpannedVolumeDevice dev(Info(1500), std::vector{Member(disks[0].get(), 0, 0, 1000, 0),
                                                   Member(disks[1].get(), 1, 0, 500, 1000)});
  // The buffer is sized for the full count asked for, even where the read is cut short, and for at
  // least one sector.
  std::vector<uint8_t> buffer(static_cast<size_t>(std::max<int64_t>(GetParam().count, 1) * SECTOR_SIZE));
  EXPECT_EQ(dev.ReadSectors(buffer.data(), GetParam().start, GetParam().count), GetParam().ok);
}

// The volume has 1,500 sectors. A request for 200 at 1,400 is cut to the 100 that remain and
// succeeds, but a count of 1,501 is larger than the whole volume and is refused even from sector
// 0.
INSTANTIATE_TEST_SUITE_P(Requests, DynamicBounds,
                         testing::Values(BoundsCase{"Inside", 1400, 100, true},
                                         // Cut to the volume's end, as a disk read would not be.
                                         BoundsCase{"CutAtTheEnd", 1400, 200, true},
                                         BoundsCase{"StartPastTheEnd", 1501, 1, false},
                                         BoundsCase{"CountAboveTheSize", 0, 1501, false},
                                         BoundsCase{"NegativeStart", -1, 1, false}),
                         [](const testing::TestParamInfo<BoundsCase>& info) { return info.param.name; });

}  // namespace
}  // namespace velmora::test
