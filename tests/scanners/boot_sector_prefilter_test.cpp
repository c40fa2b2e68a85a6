// The whole-device scan rejects most sectors on a few fixed bytes before it builds a FAT or
// NTFS boot-sector view. The quick test must never turn away a sector that the full test
// accepts, and must turn away the everyday sectors (zeros, data, directory and FAT sectors,
// the other file systems' boot sectors) so that the view is built only where it may pay.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "scanners/fat/fat_boot_sector.h"
#include "scanners/ntfs/ntfs_boot_sector.h"
#include "storage/devices/disk_dev.h"
#include "support/image_fixture.h"

namespace velmora {
namespace {

using Sector = std::array<uint8_t, 512>;

// Sector `s` of a real image made by mkfs (tools/make_partition_images.sh,
// tools/make_ntfs_images.sh, tools/make_exfat_images.sh).
Sector ImageSector(const char* fixture, int64_t s) {
  test::ImageFixture image(fixture);
  EXPECT_TRUE(image.Ok()) << image.Error();
  CDiskDev disk(image.Path());
  EXPECT_GT(disk.GetSectorCount(), s) << fixture;
  Sector sector{};
  EXPECT_TRUE(disk.ReadSectors(sector.data(), s, 1)) << fixture << " sector " << s;
  return sector;
}

std::function<Sector()> FromImage(const char* fixture, int64_t s) {
  return [fixture, s] { return ImageSector(fixture, s); };
}

template <typename F>
std::function<Sector()> Edited(std::function<Sector()> base, F change) {
  return [base, change] {
    Sector s = base();
    change(s);
    return s;
  };
}

struct PrefilterCase {
  const char* name;
  std::function<Sector()> make;
  bool fatMayPass;   // what MayBeFATBootSector must answer
  bool ntfsMayPass;  // what MayBeNtfsBootSector must answer
};

void PrintTo(const PrefilterCase& c, std::ostream* os) { *os << c.name; }

const auto kFat12 = FromImage("partitions/floppy_fat12.img.gz", 0);
const auto kFat16 = FromImage("partitions/bare_fat16.img.gz", 0);
const auto kFat32 = FromImage("partitions/bare_fat32.img.gz", 0);
const auto kFat32Backup = FromImage("partitions/bare_fat32.img.gz", 6);
const auto kNtfs = FromImage("ntfs/ntfs_carve.img.gz", 0);
const auto kExfat = FromImage("exfat/exfat_files.img.gz", 0);

class BootSectorPrefilter : public testing::TestWithParam<PrefilterCase> {};

// The table's answers, and never a full acceptance behind a quick rejection.
TEST_P(BootSectorPrefilter, NeverRejectsWhatTheFullTestAccepts) {
  const PrefilterCase& c = GetParam();
  const Sector s = c.make();
  const ByteSpan bytes(s);
  EXPECT_EQ(MayBeFATBootSector(bytes), c.fatMayPass);
  EXPECT_EQ(MayBeNtfsBootSector(bytes), c.ntfsMayPass);
  if (FATBootSector(bytes).IsFAT()) {
    EXPECT_TRUE(MayBeFATBootSector(bytes));
  }
  if (IsNtfsBootSector(bytes)) {
    EXPECT_TRUE(MayBeNtfsBootSector(bytes));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, BootSectorPrefilter,
    testing::Values(
        PrefilterCase{"Fat12", kFat12, true, false}, PrefilterCase{"Fat16", kFat16, true, false},
        PrefilterCase{"Fat32", kFat32, true, false}, PrefilterCase{"Fat32Backup", kFat32Backup, true, false},
        PrefilterCase{"Ntfs", kNtfs, false, true},
        // exFAT keeps 55 AA but has no FAT count at 16 and an OEM name "EXFAT   ".
        PrefilterCase{"Exfat", kExfat, false, false},
        // The fields the quick test reads, one at a time.
        PrefilterCase{"FatWithoutSignature", Edited(kFat32, [](Sector& s) { s[510] = 0; }), false, false},
        PrefilterCase{"FatWithHalfASignature", Edited(kFat16, [](Sector& s) { s[511] = 0x55; }), false,
                      false},
        PrefilterCase{"FatWithOneFat", Edited(kFat16, [](Sector& s) { s[16] = 1; }), false, false},
        PrefilterCase{"FatWithClusterOfThree", Edited(kFat12, [](Sector& s) { s[13] = 3; }), false, false},
        PrefilterCase{"FatWithClusterOfZero", Edited(kFat32, [](Sector& s) { s[13] = 0; }), false, false},
        PrefilterCase{"FatWithClusterOf128", Edited(kFat32, [](Sector& s) { s[13] = 128; }), true, false},
        // Fields the quick test leaves to the full one: it passes, the full test refuses.
        PrefilterCase{"FatWithoutTypeText", Edited(kFat32, [](Sector& s) { std::memset(&s[82], ' ', 8); }),
                      true, false},
        PrefilterCase{"FatWithoutJump", Edited(kFat16, [](Sector& s) { s[0] = 0; }), true, false},
        PrefilterCase{"NtfsWithoutSignature", Edited(kNtfs, [](Sector& s) { s[511] = 0; }), false, false},
        PrefilterCase{"NtfsInLowerCase", Edited(kNtfs, [](Sector& s) { std::memcpy(&s[3], "ntfs", 4); }),
                      false, true},
        PrefilterCase{"NtfsNamedOtherwise", Edited(kNtfs, [](Sector& s) { s[3] = 'M'; }), false, false},
        // With a FAT count it passes both quick tests; the full tests turn it away.
        PrefilterCase{"NtfsWithFatCount", Edited(kNtfs, [](Sector& s) { s[16] = 2; }), true, true},
        PrefilterCase{"Zeros", [] { return Sector{}; }, false, false},
        // The FAT's first sector and a directory sector of a real FAT16 volume.
        PrefilterCase{"FatTable", FromImage("partitions/bare_fat16.img.gz", 1), false, false},
        PrefilterCase{"FilledWith55AA",
                      [] {
                        Sector s;
                        for (size_t i = 0; i < s.size(); i += 2) s[i] = 0x55, s[i + 1] = 0xAA;
                        return s;
                      },
                      false, false}),
    [](const testing::TestParamInfo<PrefilterCase>& info) { return std::string(info.param.name); });

// Every sector of real volumes: the quick tests pass each sector the full tests accept, and
// let through little more than those (the exFAT image has no FAT or NTFS boot sector at all).
struct VolumeImage {
  const char* fixture;
  int64_t bootSectors;  // sectors the full FAT and NTFS tests accept
};

TEST(BootSectorPrefilter, EverySectorOfRealVolumes) {
  for (const VolumeImage& v :
       {VolumeImage{"partitions/floppy_fat12.img.gz", 1}, VolumeImage{"partitions/mbr_extended.img.gz", 4},
        VolumeImage{"ntfs/ntfs_carve.img.gz", 2}, VolumeImage{"exfat/exfat_mbr.img.gz", 0}}) {
    SCOPED_TRACE(v.fixture);
    test::ImageFixture image(v.fixture);
    ASSERT_TRUE(image.Ok()) << image.Error();
    CDiskDev disk(image.Path());
    const int64_t sectors = disk.GetSectorCount();
    ASSERT_GT(sectors, 0);
    std::vector<uint8_t> bytes(static_cast<size_t>(sectors) * SECTOR_SIZE);
    ASSERT_TRUE(disk.ReadSectors(bytes.data(), 0, sectors));
    int64_t accepted = 0, fatPassed = 0, ntfsPassed = 0;
    for (int64_t s = 0; s < sectors; ++s) {
      const ByteSpan sector = ByteSpan(bytes).subspan(static_cast<size_t>(s) * SECTOR_SIZE, SECTOR_SIZE);
      const bool fat = FATBootSector(sector).IsFAT();
      const bool ntfs = IsNtfsBootSector(sector);
      accepted += fat + ntfs;
      fatPassed += MayBeFATBootSector(sector);
      ntfsPassed += MayBeNtfsBootSector(sector);
      if (fat) {
        EXPECT_TRUE(MayBeFATBootSector(sector)) << "sector " << s;
      }
      if (ntfs) {
        EXPECT_TRUE(MayBeNtfsBootSector(sector)) << "sector " << s;
      }
    }
    EXPECT_EQ(accepted, v.bootSectors);
    EXPECT_LE(fatPassed + ntfsPassed, accepted + 4);
  }
}

TEST(BootSectorPrefilter, ShortBufferNeverPasses) {
  const Sector fat = kFat16();
  const Sector ntfs = kNtfs();
  EXPECT_FALSE(MayBeFATBootSector(ByteSpan(fat).first(511)));
  EXPECT_FALSE(MayBeNtfsBootSector(ByteSpan(ntfs).first(511)));
  EXPECT_FALSE(MayBeFATBootSector(ByteSpan()));
  EXPECT_FALSE(MayBeNtfsBootSector(ByteSpan()));
}

}  // namespace
}  // namespace velmora
