/*
 * Checks how a boot sector is recognised as FAT12, FAT16, FAT32 or none, and how its fields turn
 * into a volume size and sector positions. Two builders fill a zeroed 512-byte sector with valid
 * fields, and each Mutated row of the decision table changes a single field, so its outcome can be
 * traced to that field. Tests with fixed numbers cover the size fields and the layout arithmetic,
 * which the last table repeats on boot sectors read from partition images.
 */
#include "scanners/fat/fat_boot_sector.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <functional>

#include "storage/devices/disk_dev.h"
#include "support/image_fixture.h"

namespace velmora {
namespace {

using Sector = std::array<uint8_t, 512>;

// Stores the low byte first, as FAT fields are laid out: 2880 (0x0B40) becomes 0x40, 0x0B.
void Put16(Sector& s, size_t o, uint16_t v) {
  s[o] = static_cast<uint8_t>(v);
  s[o + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(Sector& s, size_t o, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[o + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}
// Copies exactly 8 bytes and no terminator, so the caller pads shorter type names to 8 with spaces
// or explicit zero bytes.
void PutText(Sector& s, size_t o, const char* text) { std::memcpy(s.data() + o, text, 8); }

// A FAT12/16 boot sector of a typical small card: 2 FATs of 9 sectors, 224 root entries.
Sector Fat1216(const char* typeText) {
  Sector s{};
  s[13] = 4;
  Put16(s, 14, 1);
  s[16] = 2;
  Put16(s, 17, 224);
  Put16(s, 19, 2880);
  Put16(s, 22, 9);
  PutText(s, 54, typeText);
  s[510] = 0x55;
  s[511] = 0xAA;
  return s;
}

// FAT32 keeps its sizes in 32-bit fields, the sector count at 32 and the FAT size at 36; the
// 16-bit ones at 17, 19 and 22 stay zero, and the type text sits at 82 instead of 54.
Sector Fat32() {
  Sector s{};
  s[13] = 8;
  Put16(s, 14, 32);
  s[16] = 2;
  Put32(s, 32, 1000000);
  Put32(s, 36, 1000);
  Put32(s, 44, 2);
  PutText(s, 82, "FAT32   ");
  s[510] = 0x55;
  s[511] = 0xAA;
  return s;
}

struct DecisionCase {
  const char* name;
  std::function<Sector()> make;
  FileSystemType expected;
};

class FatTypeDecisionTest : public testing::TestWithParam<DecisionCase> {};

TEST_P(FatTypeDecisionTest, Decides) {
  const Sector s = GetParam().make();
  EXPECT_EQ(FATBootSector(s).GetFATType(), GetParam().expected);
}

// Wraps a builder so that each call makes a fresh sector and then changes it. Both arguments are
// captured by value, because the returned function outlives the temporaries passed in.
template <typename F>
std::function<Sector()> Mutated(std::function<Sector()> base, F change) {
  return [base, change] {
    Sector s = base();
    change(s);
    return s;
  };
}

const std::function<Sector()> kFat12 = [] { return Fat1216("FAT12   "); };
const std::function<Sector()> kFat16 = [] { return Fat1216("FAT16   "); };
const std::function<Sector()> kFat32 = [] { return Fat32(); };

// Several rows sit on either side of a limit. Root entries take 32 bytes each: 230 make 7,360
// bytes, not a whole number of sectors, while 2,064 fill exactly 129 sectors and are still
// refused, so an upper limit applies besides the rounding rule. The limit of 200 FAT sectors holds
// for FAT12 only; FAT16 passes with 201.
INSTANTIATE_TEST_SUITE_P(
    Table, FatTypeDecisionTest,
    testing::Values(
        DecisionCase{"Fat12", kFat12, FS_FAT12}, DecisionCase{"Fat16", kFat16, FS_FAT16},
        DecisionCase{"Fat32", kFat32, FS_FAT32},
        DecisionCase{"TypeTextIgnoresCase", [] { return Fat1216("fat12   "); }, FS_FAT12},
        DecisionCase{"TypeTextNeedsItsPadding", [] { return Fat1216("FAT12\0\0\0"); }, FS_UNKNOWN},
        DecisionCase{"PlainFatTextIsNoType", [] { return Fat1216("FAT     "); }, FS_UNKNOWN},
        DecisionCase{"NoSignature", Mutated(kFat12, [](Sector& s) { s[511] = 0; }), FS_UNKNOWN},
        DecisionCase{"OneFat", Mutated(kFat16, [](Sector& s) { s[16] = 1; }), FS_UNKNOWN},
        DecisionCase{"ThreeFats", Mutated(kFat32, [](Sector& s) { s[16] = 3; }), FS_UNKNOWN},
        DecisionCase{"ClusterSizeNotPowerOfTwo", Mutated(kFat12, [](Sector& s) { s[13] = 3; }), FS_UNKNOWN},
        DecisionCase{"ClusterSizeZero", Mutated(kFat32, [](Sector& s) { s[13] = 0; }), FS_UNKNOWN},
        DecisionCase{"ClusterSize128", Mutated(kFat16, [](Sector& s) { s[13] = 128; }), FS_FAT16},
        DecisionCase{"RootEntries223", Mutated(kFat12, [](Sector& s) { Put16(s, 17, 223); }), FS_UNKNOWN},
        DecisionCase{"RootEntries2048", Mutated(kFat16, [](Sector& s) { Put16(s, 17, 2048); }), FS_FAT16},
        DecisionCase{"RootEntries2064", Mutated(kFat16, [](Sector& s) { Put16(s, 17, 2064); }), FS_UNKNOWN},
        DecisionCase{"RootEntriesNotWholeSectors", Mutated(kFat16, [](Sector& s) { Put16(s, 17, 230); }),
                     FS_UNKNOWN},
        DecisionCase{"Fat12With200FatSectors", Mutated(kFat12, [](Sector& s) { Put16(s, 22, 200); }),
                     FS_FAT12},
        DecisionCase{"Fat12With201FatSectors", Mutated(kFat12, [](Sector& s) { Put16(s, 22, 201); }),
                     FS_UNKNOWN},
        DecisionCase{"Fat16With201FatSectors", Mutated(kFat16, [](Sector& s) { Put16(s, 22, 201); }),
                     FS_FAT16},
        DecisionCase{"Fat16WithoutFatSectors", Mutated(kFat16, [](Sector& s) { Put16(s, 22, 0); }),
                     FS_UNKNOWN},
        DecisionCase{"Fat32WithoutFatSectors", Mutated(kFat32, [](Sector& s) { Put32(s, 36, 0); }),
                     FS_UNKNOWN},
        DecisionCase{"Fat32IgnoresRootEntries", Mutated(kFat32, [](Sector& s) { Put16(s, 17, 7); }),
                     FS_FAT32},
        // The text decides, not the cluster count: a FAT16 text on a floppy-sized volume.
        DecisionCase{"TextDecidesOverClusterCount", Mutated(kFat16, [](Sector& s) { Put16(s, 19, 100); }),
                     FS_FAT16},
        DecisionCase{"AllZero", [] { return Sector{}; }, FS_UNKNOWN}),
    [](const testing::TestParamInfo<DecisionCase>& info) { return info.param.name; });

// With 511 bytes the last signature byte is cut off, so an otherwise valid FAT12 sector has no
// type and size 0.
TEST(FatBootSector, ShortBufferIsNoBootSector) {
  const Sector s = Fat1216("FAT12   ");
  EXPECT_EQ(FATBootSector(ByteSpan(s).first(511)).GetFATType(), FS_UNKNOWN);
  EXPECT_EQ(FATBootSector(ByteSpan(s).first(511)).TotalSectors(), 0);
}

TEST(FatBootSector, TotalSectorsPerType) {
  Sector s = Fat1216("FAT16   ");
  EXPECT_EQ(FATBootSector(s).TotalSectors(), 2880);
  // A zero in the 16-bit field hands the count over to the 32-bit one, since 300,000 does not fit
  // in 16 bits.
  Put16(s, 19, 0);
  Put32(s, 32, 300000);
  EXPECT_EQ(FATBootSector(s).TotalSectors(), 300000);
  // FAT12 volumes of 65,536 sectors and more (mkfs.vfat -F 12 on a 64 MB card) keep their
  // size in the 32-bit field as well.
  Sector t = Fat1216("FAT12   ");
  Put16(t, 19, 0);
  Put32(t, 32, 131072);
  EXPECT_EQ(FATBootSector(t).TotalSectors(), 131072);
  Sector u = Fat32();
  Put16(u, 19, 1234);
  EXPECT_EQ(FATBootSector(u).TotalSectors(), 1000000);
  Sector v = Fat32();
  v[510] = 0;
  EXPECT_EQ(FATBootSector(v).TotalSectors(), 0);
}

// With the boot sector at 100, one reserved sector puts the first FAT at 101, and 9 sectors per
// FAT put the second at 110 and the root directory at 119. Its 224 entries of 32 bytes take 14
// sectors, so data starts at 133.
TEST(FatBootSector, Fat1216Layout) {
  const FATBootSector b(Fat1216("FAT12   "));
  EXPECT_EQ(b.SectorsPerFAT(), 9u);
  EXPECT_EQ(b.RootCluster(), 0u);
  EXPECT_EQ(b.RootDirSectors(), 14u);
  EXPECT_EQ(b.FirstFATSector(100), 101);
  EXPECT_EQ(b.SecondFATSector(100), 110);
  EXPECT_EQ(b.RootDirSector(100), 119);
  EXPECT_EQ(b.FirstDataSector(100), 133);
}

// The root directory is a cluster chain here and takes no sectors between the FATs and the data:
// 32 + 2 * 1,000 = 2,032.
TEST(FatBootSector, Fat32Layout) {
  const FATBootSector b(Fat32());
  EXPECT_EQ(b.SectorsPerFAT(), 1000u);
  EXPECT_EQ(b.RootCluster(), 2u);
  EXPECT_EQ(b.RootDirSectors(), 0u);
  EXPECT_EQ(b.FirstFATSector(0), 32);
  EXPECT_EQ(b.SecondFATSector(0), 1032);
  EXPECT_EQ(b.FirstDataSector(0), 2032);
}

struct RealCase {
  const char* name;
  const char* fixture;
  int64_t bootSector;
  FileSystemType type;
  int64_t totalSectors;
  uint32_t sectorsPerFAT;
  int64_t firstDataSector;
};

class RealBootSectorTest : public testing::TestWithParam<RealCase> {};

// Boot sectors written by mkfs.vfat (tools/make_partition_images.sh).
TEST_P(RealBootSectorTest, MatchesWhatMkfsWrote) {
  const RealCase& c = GetParam();
  test::ImageFixture image(std::string("partitions/") + c.fixture);
  ASSERT_TRUE(image.Ok()) << image.Error();
  CDiskDev disk(image.Path());
  ASSERT_GT(disk.GetSectorCount(), c.bootSector);
  Sector s{};
  ASSERT_TRUE(disk.ReadSectors(s.data(), c.bootSector, 1));
  const FATBootSector b(s);
  EXPECT_EQ(b.GetFATType(), c.type);
  EXPECT_EQ(b.TotalSectors(), c.totalSectors);
  EXPECT_EQ(b.SectorsPerFAT(), c.sectorsPerFAT);
  EXPECT_EQ(b.FirstDataSector(c.bootSector), c.firstDataSector);
}

// The sums are volume start, reserved sectors, both FATs and root directory: MbrPrimaryFat16 gives
// 2048 + 1 + 2 * 64 + 32 = 2209. FAT32 has no root directory term.
INSTANTIATE_TEST_SUITE_P(
    Table, RealBootSectorTest,
    testing::Values(RealCase{"Floppy", "floppy_fat12.img.gz", 0, FS_FAT12, 2880, 9, 1 + 18 + 14},
                    RealCase{"BareFat16", "bare_fat16.img.gz", 0, FS_FAT16, 32768, 127, 1 + 254 + 32},
                    RealCase{"BareFat32", "bare_fat32.img.gz", 0, FS_FAT32, 81920, 630, 32 + 1260},
                    RealCase{"MbrPrimaryFat16", "mbr_extended.img.gz", 2048, FS_FAT16, 16384, 64,
                             2048 + 1 + 128 + 32},
                    RealCase{"MbrSmallLogicalFat12", "mbr_extended.img.gz", 40960, FS_FAT12, 6144, 5,
                             40960 + 1 + 10 + 32},
                    RealCase{"GptEfiFat12", "gpt_two.img.gz", 18432, FS_FAT12, 8192, 6, 18432 + 1 + 12 + 32}),
    [](const testing::TestParamInfo<RealCase>& info) { return info.param.name; });

}  // namespace
}  // namespace velmora
