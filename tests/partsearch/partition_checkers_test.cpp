// The FAT, NTFS and exFAT checkers on disks made by sfdisk, sgdisk, mkfs.vfat, mkntfs and
// mkfs.exfat (tools/make_lost_partition_images.sh): every volume is found at its real start
// with its size, type and label, also when only a backup boot sector is left; damaged boot
// sectors are refused.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "filetree/utf.h"
#include "partsearch/lost_partition_finder.h"
#include "partsearch/partition_exfat_search_controller.h"
#include "partsearch/partition_fat_search_controller.h"
#include "partsearch/partition_ntfs_search_controller.h"
#include "storage/devices/byte_reader.h"
#include "support/image_fixture.h"
#include "support/memory_dev.h"

namespace velmora {
namespace {

using test::ImageFixture;
using test::MemoryDev;

// One volume as the tests compare it, filled either from the manifest or from a search result. The
// defaulted comparison covers all four fields, so comparing two vectors also checks the number of
// volumes and their order.
struct ExpectedVolume {
  int64_t start = 0;
  int64_t sectors = 0;
  std::string fileSystem;
  std::string label;
  bool operator==(const ExpectedVolume&) const = default;
};

// Used by gtest when a comparison fails, so that a volume reads like "FAT32 at 2048 (69632
// sectors, 'X')" instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const ExpectedVolume& v) {
  return os << v.fileSystem << " at " << v.start << " (" << v.sectors << " sectors, '" << v.label << "')";
}

// The rows of tests/data/lostpart/volumes.tsv for one image.
std::vector<ExpectedVolume> ManifestRows(const std::string& image) {
  // A manifest that cannot be opened gives no rows rather than an error here; the caller has to
  // reject an empty result. Rows keep their order in the file, which must therefore be the order
  // in which the search reports volumes.
  std::ifstream in(test::TestDataPath("lostpart/volumes.tsv"));
  std::vector<ExpectedVolume> rows;
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name, start, sectors;
    ExpectedVolume v;
    std::getline(fields, name, '\t');
    std::getline(fields, start, '\t');
    std::getline(fields, sectors, '\t');
    std::getline(fields, v.fileSystem, '\t');
    std::getline(fields, v.label, '\t');
    // Other images' rows are skipped before the numbers are converted, because std::stoll throws
    // on text that is not a number.
    if (name != image) continue;
    v.start = std::stoll(start);
    v.sectors = std::stoll(sectors);
    rows.push_back(v);
  }
  return rows;
}

// A fresh in-memory copy of a test image; each image is unpacked once per run.
std::unique_ptr<MemoryDev> LoadImage(const std::string& image) {
  // Lives until the process ends and is keyed by image name. A failed unpacking is not stored, so
  // the next call for that image tries again.
  static std::map<std::string, std::vector<uint8_t>> unpacked;
  auto it = unpacked.find(image);
  if (it == unpacked.end()) {
    ImageFixture fixture("lostpart/" + image + ".img.gz");
    if (!fixture.Ok()) {
      // The ASSERT macros return void and cannot be used in a function with a result, so the
      // failure is recorded here and the null pointer makes the caller's ASSERT_TRUE stop the
      // test.
      ADD_FAILURE() << fixture.Error();
      return nullptr;
    }
    // Opened at the end so that tellg gives the size for the buffer; seekg then goes back to the
    // start for the read. The fixture is still in scope, so its unpacked file is there to be read.
    std::ifstream in(fixture.Path(), std::ios::binary | std::ios::ate);
    std::vector<uint8_t> bytes(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    it = unpacked.emplace(image, std::move(bytes)).first;
  }
  // Tests wipe and patch sectors of the device they get, so the stored bytes must stay as unpacked
  // for the next case.
  return std::make_unique<MemoryDev>(it->second);
}

struct ImageCase {
  const char* name;
  const char* image;
  int64_t heads;  // the reported geometry; an image reports 255 x 63
  int64_t sectorsPerTrack;
  bool byBackup;  // every volume's first sector is gone
};

class FoundVolumesTest : public ::testing::TestWithParam<ImageCase> {};

// Runs the whole search on one image and turns each result into an ExpectedVolume, so a single
// comparison at the end covers position, size, type and label. The loop checks what that
// comparison leaves out: whether the volume came from a backup boot sector, and whether its
// partition device covers the same sectors as the record.
TEST_P(FoundVolumesTest, EveryVolumeAtItsRealStartWithSizeTypeAndLabel) {
  const auto& c = GetParam();
  auto device = LoadImage(c.image);
  ASSERT_TRUE(device);
  const auto expected = ManifestRows(c.image);
  ASSERT_FALSE(expected.empty()) << "no rows for " << c.image << " in volumes.tsv";
  const LostPartitionSearchResult result = FindLostPartitions(device.get(), c.heads, c.sectorsPerTrack);
  EXPECT_TRUE(result.completed);
  std::vector<ExpectedVolume> found;
  for (const auto& v : result.volumes) {
    found.push_back(
        {v.startSector, v.sectorCount, GetFileSystemName(v.fileSystemType), Utf16ToUtf8(v.volumeLabel)});
    EXPECT_EQ(v.FoundByBackup(), c.byBackup) << found.back();
    // Fatal, since the next two lines dereference the device.
    ASSERT_TRUE(v.partitionDevice);
    EXPECT_EQ(v.partitionDevice->GetStartSector(), v.startSector);
    EXPECT_EQ(v.partitionDevice->GetSectorCount(), v.sectorCount);
  }
  EXPECT_EQ(found, expected);
}

// aligned_mbr_zeroed is searched twice, the second time with a geometry of 0 x 0, and must give
// the same volumes: the search may neither depend on the geometry nor divide by it unchecked. The
// two cases with true are those where only backup boot sectors can lead to the volumes.
INSTANTIATE_TEST_SUITE_P(
    Images, FoundVolumesTest,
    ::testing::Values(ImageCase{"AlignedMbr", "aligned_mbr", 255, 63, false},
                      ImageCase{"AlignedGpt", "aligned_gpt", 255, 63, false},
                      ImageCase{"CylinderMbr", "cylinder_mbr", 255, 63, false},
                      ImageCase{"AlignedMbrZeroed", "aligned_mbr_zeroed", 255, 63, false},
                      ImageCase{"AlignedMbrZeroedWithoutGeometry", "aligned_mbr_zeroed", 0, 0, false},
                      ImageCase{"CylinderMbrZeroed", "cylinder_mbr_zeroed", 255, 63, false},
                      ImageCase{"AlignedGptHeadersZeroed", "aligned_gpt_zeroed", 255, 63, false},
                      ImageCase{"FirstSectorsZeroed", "aligned_mbr_first_zeroed", 255, 63, true},
                      ImageCase{"CardMbrZeroed", "card_files", 255, 63, false},
                      ImageCase{"CardBootSectorZeroed", "card_files_boot_zeroed", 255, 63, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Where aligned_mbr.img puts its volumes.
constexpr int64_t kFatStart = 2048;
// The volumes lie back to back: 2048 + 69632 = 71680 and 71680 + 16384 = 88064. The sector before
// kExFatStart is thus the last one of the NTFS volume, which the backup tests rely on.
constexpr int64_t kNtfsStart = 71680;
constexpr int64_t kExFatStart = 88064;

// Writes the lowest byte first, as the boot sector fields are stored: 0xFFFFFFF0 in 4 bytes at
// offset 32 becomes F0 FF FF FF at 32 to 35. At most 8 bytes can be written, as a wider shift of a
// 64-bit value is undefined, and the field must end inside the sector.
void PutLE(MemoryDev& d, int64_t sector, size_t offset, uint64_t value, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) d.Sector(sector)[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

enum class Checker { Fat, Ntfs, ExFat };

struct DamageCase {
  const char* name;
  Checker checker;
  int64_t probe;  // the sector handed to the checker
  // A plain function pointer, so the lambdas in the table must not capture anything; they reach
  // the start sectors as namespace constants.
  void (*damage)(MemoryDev&);
  bool recognised;
  int64_t expectedSectors;  // when recognised
};

class DamagedBootSectorTest : public ::testing::TestWithParam<DamageCase> {};

// Damages a fresh copy of the image, then hands one sector to one checker directly, without the
// search around it. A refusal therefore comes from that checker alone, and no other volume on the
// disk can hide it.
TEST_P(DamagedBootSectorTest, IsRefusedOrCutToTheDisk) {
  const auto& c = GetParam();
  auto device = LoadImage("aligned_mbr");
  ASSERT_TRUE(device);
  c.damage(*device);
  CPartitionFATSearchController fat;
  CPartitionNTFSSearchController ntfs;
  CPartitionExFATSearchController exfat;
  // Both branches of a conditional need a common type, and the three controllers are unrelated to
  // each other, hence the casts to the interface.
  IPartitionFileSystemSearchController* checker =
      c.checker == Checker::Fat    ? static_cast<IPartitionFileSystemSearchController*>(&fat)
      : c.checker == Checker::Ntfs ? static_cast<IPartitionFileSystemSearchController*>(&ntfs)
                                   : &exfat;
  // The boot sector is passed in as bytes, but the checker also follows it to other places, such
  // as the first FAT or the MFT, and reads those from the device.
  checker->SetDevice(device.get());
  LostPartitionRecord record;
  const bool recognised = checker->CheckBootSector(device->Sector(c.probe), c.probe, record);
  EXPECT_EQ(recognised, c.recognised);
  // After a refusal the record is not looked at; the 0 in those table rows is only a filler.
  if (recognised) {
    EXPECT_EQ(record.sectorCount, c.expectedSectors);
  }
}

// 131072 sectors, which is 64 MiB at 512 bytes each. Sizes cut to the disk follow from it: 131072
// - 2048 = 129024 for the FAT volume and 131072 - 71680 = 59392 for the NTFS one.
const int64_t kDiskSectors = 64 * 2048;

// Each checker has an untouched case that must be accepted, which ties the refusals to the damage
// and not to the image. The damaged fields sit at their standard places: in FAT and NTFS sectors
// per cluster at 13, in FAT reserved sectors at 14 and the 32-bit size at 32, in NTFS the size at
// 40 and the clusters of the MFT and its mirror at 48 and 56. Byte 20 of an exFAT boot sector
// belongs to an area that must be zero.
INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedBootSectorTest,
    ::testing::Values(
        DamageCase{"FatUntouched", Checker::Fat, kFatStart, [](MemoryDev&) {}, true, 69632},
        DamageCase{"FatZeroSectorsPerCluster", Checker::Fat, kFatStart,
                   [](MemoryDev& d) { d.Sector(kFatStart)[13] = 0; }, false, 0},
        DamageCase{"FatZeroReservedSectors", Checker::Fat, kFatStart,
                   [](MemoryDev& d) { PutLE(d, kFatStart, 14, 0, 2); }, false, 0},
        // Only the first FAT is left: no boot sector, nothing to report.
        DamageCase{"FatSignatureOnly", Checker::Fat, kFatStart,
                   [](MemoryDev& d) { std::memset(d.Sector(kFatStart), 0, 512); }, false, 0},
        DamageCase{"FatBootSectorWithoutFatSignature", Checker::Fat, kFatStart,
                   [](MemoryDev& d) { std::memset(d.Sector(kFatStart + 32), 0, 512); }, false, 0},
        // A copy of the boot sector near the end of the disk: its FAT lies past the end.
        DamageCase{"FatPastTheEndOfTheDisk", Checker::Fat, kDiskSectors - 4,
                   [](MemoryDev& d) { std::memcpy(d.Sector(kDiskSectors - 4), d.Sector(kFatStart), 512); },
                   false, 0},
        // More sectors than the disk has (a truncated image): found, cut to the disk.
        DamageCase{"FatSizePastTheDisk", Checker::Fat, kFatStart,
                   [](MemoryDev& d) { PutLE(d, kFatStart, 32, 0xFFFFFFF0u, 4); }, true,
                   kDiskSectors - kFatStart},
        DamageCase{"NtfsUntouched", Checker::Ntfs, kNtfsStart, [](MemoryDev&) {}, true, 16384},
        DamageCase{"NtfsZeroSectorsPerCluster", Checker::Ntfs, kNtfsStart,
                   [](MemoryDev& d) { d.Sector(kNtfsStart)[13] = 0; }, false, 0},
        DamageCase{"NtfsMftClusterPastTheEnd", Checker::Ntfs, kNtfsStart,
                   [](MemoryDev& d) {
                     // Both the MFT and its mirror are moved, so neither place leads to real
                     // records.
                     PutLE(d, kNtfsStart, 48, 0x7FFFFFFFFFFFull, 8);
                     PutLE(d, kNtfsStart, 56, 0x7FFFFFFFFFFFull, 8);
                   },
                   false, 0},
        // The MFT places inside the disk but outside the volume.
        DamageCase{"NtfsMftOutsideItsVolume", Checker::Ntfs, kNtfsStart,
                   [](MemoryDev& d) {
                     // With 8 sectors to a cluster, for example, cluster 3000 starts 24000 sectors
                     // into the volume: past its 16384, yet at sector 95680 still on the disk. A
                     // check against the end of the disk alone would let it through.
                     PutLE(d, kNtfsStart, 48, 3000, 8);
                     PutLE(d, kNtfsStart, 56, 3000, 8);
                   },
                   false, 0},
        DamageCase{"NtfsSizePastTheDisk", Checker::Ntfs, kNtfsStart,
                   [](MemoryDev& d) { PutLE(d, kNtfsStart, 40, 1ull << 40, 8); }, true,
                   kDiskSectors - kNtfsStart},
        DamageCase{"NtfsAllOnesSize", Checker::Ntfs, kNtfsStart,
                   [](MemoryDev& d) { PutLE(d, kNtfsStart, 40, ~0ull, 8); }, true, kDiskSectors - kNtfsStart},
        // Its MFT records no longer name the system files.
        DamageCase{"NtfsMftRecordsWiped", Checker::Ntfs, kNtfsStart,
                   [](MemoryDev& d) {
                     // Goes through the whole volume instead of following the boot sector, so the
                     // records of the MFT mirror are wiped as well. The boot sector does not begin
                     // with FILE and stays intact, which leaves the missing records as the only
                     // reason to refuse.
                     for (int64_t s = kNtfsStart; s < kNtfsStart + 16384; ++s) {
                       if (std::memcmp(d.Sector(s), "FILE", 4) == 0) std::memset(d.Sector(s), 0, 512);
                     }
                   },
                   false, 0},
        DamageCase{"ExFatUntouched", Checker::ExFat, kExFatStart, [](MemoryDev&) {}, true, 16384},
        // One byte of the boot region changed: the checksum no longer holds.
        DamageCase{"ExFatChecksumBroken", Checker::ExFat, kExFatStart,
                   [](MemoryDev& d) { d.Sector(kExFatStart + 1)[100] ^= 0x55; }, false, 0},
        DamageCase{"ExFatNonZeroReservedArea", Checker::ExFat, kExFatStart,
                   [](MemoryDev& d) { d.Sector(kExFatStart)[20] = 1; }, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct BackupCase {
  const char* name;
  Checker checker;
  int64_t start;
  int64_t overwrite;  // the sector wiped before the second chance
  bool beforeSector;  // the backup lies before the proposal (NTFS) rather than after it
  // For FAT and exFAT this is the supposed start of the volume, for NTFS the sector just after its
  // end.
  int64_t proposal;
};

class BackupBootSectorTest : public ::testing::TestWithParam<BackupCase> {};

// Wipes the primary boot sector and asks for the volume by its backup. CheckBackupForStart goes
// from a supposed start to the copy behind it; CheckBackupBeforeSector takes the sector before the
// proposal as the copy. The reported start has to be that of the volume, not the place of the
// copy.
TEST_P(BackupBootSectorTest, FindsTheVolumeAtItsRealStart) {
  const auto& c = GetParam();
  auto device = LoadImage("aligned_mbr");
  ASSERT_TRUE(device);
  std::memset(device->Sector(c.overwrite), 0, 512);
  CPartitionFATSearchController fat;
  CPartitionNTFSSearchController ntfs;
  CPartitionExFATSearchController exfat;
  IPartitionFileSystemSearchController* checker =
      c.checker == Checker::Fat    ? static_cast<IPartitionFileSystemSearchController*>(&fat)
      : c.checker == Checker::Ntfs ? static_cast<IPartitionFileSystemSearchController*>(&ntfs)
                                   : &exfat;
  checker->SetDevice(device.get());
  LostPartitionRecord record;
  ASSERT_TRUE(c.beforeSector ? checker->CheckBackupBeforeSector(c.proposal, record)
                             : checker->CheckBackupForStart(c.proposal, record));
  EXPECT_EQ(record.startSector, c.start);
  EXPECT_TRUE(record.FoundByBackup());
  // NTFS and exFAT keep the label outside the boot sector, so having one shows that the volume was
  // read from its recovered start.
  EXPECT_FALSE(record.volumeLabel.empty());
}

// The copies are expected at 2048 + 6 = 2054 for FAT32 and 88064 + 12 = 88076 for exFAT. For NTFS
// the proposal 88064 leads to the copy at 88063, and from there 16383 sectors back to 71680.
INSTANTIATE_TEST_SUITE_P(Backups, BackupBootSectorTest,
                         ::testing::Values(BackupCase{"Fat32AtPlusSix", Checker::Fat, kFatStart, kFatStart,
                                                      false, kFatStart},
                                           BackupCase{"ExFatAtPlusTwelve", Checker::ExFat, kExFatStart,
                                                      kExFatStart, false, kExFatStart},
                                           BackupCase{"NtfsInItsLastSector", Checker::Ntfs, kNtfsStart,
                                                      kNtfsStart, true, kExFatStart}),
                         [](const auto& info) { return std::string(info.param.name); });

// A backup NTFS boot sector whose primary is still in place is the volume at the primary,
// reported there and not at the backup.
TEST(PartitionNTFSSearchControllerTest, ABackupWithItsPrimaryInPlaceGivesThePrimarysStart) {
  auto device = LoadImage("aligned_mbr");
  ASSERT_TRUE(device);
  CPartitionNTFSSearchController ntfs;
  ntfs.SetDevice(device.get());
  // The last sector of the NTFS volume, 88063, as the exFAT volume begins right behind it.
  const int64_t backup = kExFatStart - 1;
  LostPartitionRecord record;
  ASSERT_TRUE(ntfs.CheckBootSector(device->Sector(backup), backup, record));
  EXPECT_EQ(record.startSector, kNtfsStart);
  // Although the search began at the copy, the intact primary is what counts, so the volume is not
  // marked as found by its backup.
  EXPECT_FALSE(record.FoundByBackup());
}

// The FAT checker refuses a boot sector whose first FAT cannot be read.
TEST(PartitionFATSearchControllerTest, AnUnreadableFirstFatRefusesTheVolume) {
  auto image = LoadImage("aligned_mbr");
  ASSERT_TRUE(image);
  // Reads fail for one sector only, 2080, where the first FAT begins after 32 reserved sectors.
  test::FaultyDev device(image->GetSectorCount(), kFatStart + 32, 1);
  // The same contents as the intact image, which the checker accepts in the FatUntouched case, so
  // only the failing read can cause the refusal.
  device.Bytes() = image->Bytes();
  CPartitionFATSearchController fat;
  fat.SetDevice(&device);
  LostPartitionRecord record;
  EXPECT_FALSE(fat.CheckBootSector(device.Sector(kFatStart), kFatStart, record));
}

}  // namespace
}  // namespace velmora
