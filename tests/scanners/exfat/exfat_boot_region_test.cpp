/*
 * Tests the check of an exFAT boot region, the twelve sectors made of a boot sector, further boot
 * and OEM sectors and a checksum sector. Region builds a valid one in memory and Seal writes its
 * checksum; the table cases then damage one thing at a time and compare the reported problems.
 * Other tests check the offsets derived from the parsed fields and reading a region from a device.
 * The order of the checks matters to the expected results: the boot sector is judged before the
 * rest of the region is read or summed.
 */
#include "scanners/exfat/exfat_boot_region.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/memory_dev.h"

namespace velmora {
namespace {

using Bytes = std::vector<uint8_t>;

// Writes the lowest byte first, so 0xAA550000 in four bytes becomes 00 00 55 AA. Nothing checks
// the bounds: offset + width must fit the buffer.
void PutLE(Bytes& b, size_t offset, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) b[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

// Writes the checksum of sectors 0 to 10 into every word of sector 11, as a formatter does.
// The sum is computed here independently of the code under test.
void Seal(Bytes& region, uint32_t sectorSize) {
  uint32_t sum = 0;
  for (size_t i = 0; i < sectorSize * 11u; ++i) {
    // Volume flags (106 and 107) and percent in use (112). The index runs over the whole region,
    // so these bytes are skipped in sector 0 alone.
    if (i == 106 || i == 107 || i == 112) continue;
    // Rotates the 32-bit sum right by one bit and then adds the byte; unsigned overflow wraps, as
    // the checksum expects.
    sum = (sum >> 1 | sum << 31) + region[i];
  }
  // Fills the sector with copies of the sum, 128 of them for 512-byte sectors and 1024 for
  // 4096-byte ones.
  for (size_t o = 0; o < sectorSize; o += 4) PutLE(region, sectorSize * 11u + o, sum, 4);
}

// A boot region of a 64 MiB volume with 32 KiB clusters, with some boot code and OEM bytes so
// that every sector counts in the sum.
Bytes Region(uint8_t sectorShift = 9, uint8_t clusterShift = 6) {
  const uint32_t sectorSize = 1u << sectorShift;
  Bytes r(sectorSize * 12u, 0);
  const char name[] = "EXFAT   ";
  for (size_t i = 0; i < 8; ++i) r[3 + i] = static_cast<uint8_t>(name[i]);
  // Lengths and offsets are stored in the volume's own sectors: 64 MiB is 131072 sectors of 512
  // bytes or 16384 of 4096.
  PutLE(r, 72, (64u << 20) >> sectorShift, 8);
  // Scaled to keep the same byte position: 2048 sectors of 512 bytes and 256 of 4096 both start at
  // 1 MiB.
  PutLE(r, 80, 2048 >> (sectorShift - 9), 4);
  PutLE(r, 84, 64, 4);
  PutLE(r, 88, 4096 >> (sectorShift - 9), 4);
  PutLE(r, 92, 2000, 4);
  PutLE(r, 96, 5, 4);
  r[105] = 1;
  r[108] = sectorShift;
  r[109] = clusterShift;
  r[110] = 1;
  r[112] = 3;
  for (size_t i = 120; i < 510; ++i) r[i] = static_cast<uint8_t>(i * 7);
  r[510] = 0x55;
  r[511] = 0xAA;
  // Sectors 1 to 8 each carry their signature in their last four bytes, wherever the sector size
  // puts those.
  for (uint32_t s = 1; s < 9; ++s) PutLE(r, s * sectorSize + sectorSize - 4, 0xAA550000u, 4);
  // Gives the OEM sector a non-zero byte, which one of the table cases clears.
  r[9 * sectorSize + 17] = 0x42;
  // Has to come last, since a later write to a counted byte would break the sum.
  Seal(r, sectorSize);
  return r;
}

using Change = std::function<void(Bytes&)>;

struct RegionCase {
  const char* name;
  uint8_t sectorShift;
  // Applied to a region that is already sealed, so changing a counted byte also breaks the
  // checksum unless the change seals again.
  Change change;
  ExFATBootRegionProblem problem;
  ExFATBootProblem bootProblem;
};

class ExFATBootRegionTest : public testing::TestWithParam<RegionCase> {};

TEST_P(ExFATBootRegionTest, Checks) {
  const RegionCase& c = GetParam();
  Bytes region = Region(c.sectorShift);
  c.change(region);
  const ExFATBootRegionCheck check = CheckExFATBootRegion(region);
  EXPECT_EQ(check.problem, c.problem);
  EXPECT_EQ(check.bootProblem, c.bootProblem);
  // The parsed boot sector is handed out just when the whole region passes; a bad checksum
  // withholds it even though its fields parsed.
  EXPECT_EQ(check.boot.has_value(), c.problem == ExFATBootRegionProblem::kNone);
}

// Changes a boot-sector field and writes a matching checksum, so only the field's test can fail.
Change Resealed(size_t offset, uint64_t value, int width, uint8_t sectorShift = 9) {
  // Captures by value because the lambda runs long after this call has returned. The sector shift
  // must be the one the region was built with, as Seal finds the checksum sector by it, even when
  // the change overwrites the shift field itself.
  return [=](Bytes& r) {
    PutLE(r, offset, value, width);
    Seal(r, 1u << sectorShift);
  };
}

const Change kNoChange = [](Bytes&) {};
constexpr auto kOk = ExFATBootRegionProblem::kNone;
constexpr auto kBoot = ExFATBootRegionProblem::kBootSector;
constexpr auto kSum = ExFATBootRegionProblem::kChecksumMismatch;
constexpr auto kNone = ExFATBootProblem::kNone;

// The limit on a cluster is 2^25 bytes: shifts 9 + 16 pass and 9 + 17 fail. With 12 + 250 the sum
// is 262, which would wrap to 6 in a byte and look small, so it has to be added in a wider type.
// NoExFATText leaves the checksum wrong too, yet the boot sector problem is the one reported.
INSTANTIATE_TEST_SUITE_P(
    Table, ExFATBootRegionTest,
    testing::Values(
        RegionCase{"Sectors512", 9, kNoChange, kOk, kNone},
        RegionCase{"Sectors4096", 12, kNoChange, kOk, kNone},
        // Flags and percent in use change while a volume is mounted; the sum leaves them out.
        RegionCase{"VolumeFlagsOutsideSum", 9, [](Bytes& r) { PutLE(r, 106, 0x0002, 2); }, kOk, kNone},
        RegionCase{"PercentInUseOutsideSum", 9, [](Bytes& r) { r[112] = 97; }, kOk, kNone},
        RegionCase{"BootCodeByteChanged", 9, [](Bytes& r) { r[300] ^= 1; }, kSum, kNone},
        RegionCase{"OemSectorByteChanged", 9, [](Bytes& r) { r[9 * 512 + 17] = 0; }, kSum, kNone},
        RegionCase{"LastCountedByteChanged", 12, [](Bytes& r) { r[11 * 4096 - 1] ^= 0x80; }, kSum, kNone},
        RegionCase{"ChecksumLastWordWrong", 9, [](Bytes& r) { r[12 * 512 - 1] ^= 1; }, kSum, kNone},
        RegionCase{"ChecksumFirstWordWrong", 12, [](Bytes& r) { r[11 * 4096] ^= 1; }, kSum, kNone},
        RegionCase{"ChecksumSectorZero", 9, [](Bytes& r) { std::fill(r.begin() + 11 * 512, r.end(), 0); },
                   kSum, kNone},
        RegionCase{"NoExFATText", 9, [](Bytes& r) { r[3] = 'N'; }, kBoot, ExFATBootProblem::kNoExFATText},
        RegionCase{"Revision11", 9, Resealed(104, 1, 1), kBoot, ExFATBootProblem::kRevision},
        RegionCase{"Revision20", 9, Resealed(105, 2, 1), kBoot, ExFATBootProblem::kRevision},
        RegionCase{"SectorShift8", 9, Resealed(108, 8, 1), kBoot, ExFATBootProblem::kSectorShift},
        RegionCase{"SectorShift13", 9, Resealed(108, 13, 1), kBoot, ExFATBootProblem::kSectorShift},
        RegionCase{"Cluster32MiB", 9, Resealed(109, 16, 1), kOk, kNone},
        RegionCase{"Cluster64MiB", 9, Resealed(109, 17, 1), kBoot, ExFATBootProblem::kClusterTooLarge},
        RegionCase{"ClusterShiftOverflowsByte", 12, Resealed(109, 250, 1, 12), kBoot,
                   ExFATBootProblem::kClusterTooLarge},
        RegionCase{"TwoFats", 9, Resealed(110, 2, 1), kBoot, ExFATBootProblem::kFatCount},
        RegionCase{"NoFat", 9, Resealed(110, 0, 1), kBoot, ExFATBootProblem::kFatCount},
        RegionCase{"ShortRegion", 9, [](Bytes& r) { r.resize(11 * 512 + 100); },
                   ExFATBootRegionProblem::kReadFailed, kNone},
        RegionCase{"ShortBootSector", 9, [](Bytes& r) { r.resize(300); }, ExFATBootRegionProblem::kReadFailed,
                   ExFATBootProblem::kShortSector}),
    [](const testing::TestParamInfo<RegionCase>& info) { return info.param.name; });

TEST(ExFATBootSector, FieldsAndDerivedOffsets) {
  const Bytes region = Region(9, 6);
  const ExFATBootParse parse = ParseExFATBootSector(region);
  ASSERT_TRUE(parse.boot);
  const ExFATBootSector& b = *parse.boot;
  EXPECT_EQ(b.volumeLength, 131072u);
  EXPECT_EQ(b.fatOffset, 2048u);
  EXPECT_EQ(b.fatLength, 64u);
  EXPECT_EQ(b.clusterHeapOffset, 4096u);
  EXPECT_EQ(b.clusterCount, 2000u);
  EXPECT_EQ(b.rootCluster, 5u);
  EXPECT_EQ(b.SectorSize(), 512u);
  EXPECT_EQ(b.ClusterSize(), 32768u);
  EXPECT_EQ(b.VolumeDeviceSectors(), 131072);
  // Cluster numbers start at 2, so 0 and 1 have no place in the heap.
  EXPECT_FALSE(b.ClusterByteOffset(1));
  EXPECT_EQ(b.ClusterByteOffset(2), 4096u * 512u);
  // Cluster 5 is the fourth in the heap, three clusters of 32768 bytes after its start.
  EXPECT_EQ(b.ClusterByteOffset(5), 4096u * 512u + 3u * 32768u);
  // The highest cluster number does not overflow.
  EXPECT_EQ(b.ClusterByteOffset(0xFFFFFFFFu), ((uint64_t{0xFFFFFFFD} << 6) + 4096u) << 9);
  // FAT entries take four bytes each, so entry 7 lies 28 bytes into the table.
  EXPECT_EQ(b.FatEntryByteOffset(7), 2048u * 512u + 28u);
  EXPECT_FALSE(b.IsHeapCluster(1));
  EXPECT_TRUE(b.IsHeapCluster(2));
  // 2000 clusters numbered from 2 end at 2001.
  EXPECT_TRUE(b.IsHeapCluster(2001));
  EXPECT_FALSE(b.IsHeapCluster(2002));
}

TEST(ExFATBootSector, VolumeOf4096ByteSectorsCountsDeviceSectors) {
  // The region is a temporary that is gone after this statement, so the parse result must hold its
  // own values rather than refer to the bytes.
  const ExFATBootParse parse = ParseExFATBootSector(Region(12, 3));
  ASSERT_TRUE(parse.boot);
  // Device sectors have 512 bytes: 16384 volume sectors times 8 make 131072.
  EXPECT_EQ(parse.boot->VolumeDeviceSectors(), int64_t{64} << 11);
  EXPECT_EQ(parse.boot->DeviceSectorsPerSector(), 8u);
}

TEST(ExFATBootRegion, ReadsRegionAtItsSectorOnTheDevice) {
  test::MemoryDev dev(64);
  const Bytes region = Region(9);
  std::copy(region.begin(), region.end(), dev.Sector(20));
  const ExFATBootRegionCheck atRegion = ReadExFATBootRegion(dev, 20);
  ASSERT_TRUE(atRegion.boot) << static_cast<int>(atRegion.problem);
  EXPECT_EQ(atRegion.boot->clusterCount, 2000u);
  // One sector early, the read finds no boot sector at the place where the region should begin.
  EXPECT_EQ(ReadExFATBootRegion(dev, 19).problem, ExFATBootRegionProblem::kBootSector);
  EXPECT_EQ(ReadExFATBootRegion(dev, -1).problem, ExFATBootRegionProblem::kReadFailed);
  // The region runs past the device's end.
  EXPECT_EQ(ReadExFATBootRegion(dev, 60).problem, ExFATBootRegionProblem::kBootSector);
  // With a valid boot sector at 60 the check goes on to the rest, which would need sectors up to
  // 71 of a 64-sector device, so the failed read now shows.
  std::copy(region.begin(), region.begin() + 512, dev.Sector(60));
  EXPECT_EQ(ReadExFATBootRegion(dev, 60).problem, ExFATBootRegionProblem::kReadFailed);
}

TEST(ExFATBootRegion, UnreadableChecksumSectorFails) {
  // Sector 31 is the region's sector 11, the checksum sector, when the region starts at 20. The
  // boot sector itself reads well, so the failure comes from the later part.
  test::FaultyDev dev(64, 31, 1);
  const Bytes region = Region(9);
  std::copy(region.begin(), region.end(), dev.Sector(20));
  EXPECT_EQ(ReadExFATBootRegion(dev, 20).problem, ExFATBootRegionProblem::kReadFailed);
}

}  // namespace
}  // namespace velmora
