/*
 * Builds small disks in memory and checks which partition records the analyser makes from MBR
 * entries, chains of extended boot records (EBRs), GPT entries and a file system at sector 0.
 * SetEntry, SetGptEntry and PutFakeFileSystem write the structures; Analyze runs the analyser,
 * checks each record against its device and reduces it to a Found value for comparison.
 * AnalyzeDefault relies on the default probes, so sizes come from the tables, while
 * AnalyzeWithFake passes in ProbeFake, so the size stored in the file system competes with that of
 * the table entry.
 */
#include "storage/tables/partition_table_analyze.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/memory_dev.h"

namespace velmora {
namespace {

constexpr uint8_t kFat32Lba = 0x0C;
constexpr uint8_t kNtfs = 0x07;
// Both extended types are needed: SimpleEbrChain opens the chain with 0x0F and links onward with
// 0x05, so either must be followed.
constexpr uint8_t kExtendedLba = 0x0F;
constexpr uint8_t kExtendedChs = 0x05;

// Disk structures are little-endian whatever the host is. Shifting byte by byte gives that order
// everywhere: 0x01020304 is stored as 04 03 02 01.
void PutLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutLE64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Writes one 16-byte table entry (MBR or EBR) and the 0x55 0xAA signature.
void SetEntry(uint8_t* sector, int index, uint8_t type, uint32_t start, uint32_t count, uint8_t boot = 0) {
  // The table starts at byte 446 and has room for four entries, so index must be 0 to 3; entry 3
  // ends at byte 509, just before the signature. The CHS bytes of the entry are left as they are.
  uint8_t* e = sector + 446 + 16 * index;
  e[0] = boot;
  e[4] = type;
  PutLE32(e + 8, start);
  PutLE32(e + 12, count);
  // Each call writes the signature again, so a case that wants it broken must do so after its last
  // SetEntry.
  sector[510] = 0x55;
  sector[511] = 0xAA;
}

// The basic-data type GUID EBD0A0A2-B9E5-4433-87C0-68B6B72699C7 as it lies on disk.
constexpr uint8_t kBasicData[16] = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                    0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};
// Linux filesystem data 0FC63DAF-8483-4772-8E79-3D69D8477DE4: not a listed type.
constexpr uint8_t kLinuxFs[16] = {0xAF, 0x3D, 0xC6, 0x0F, 0x83, 0x84, 0x72, 0x47,
                                  0x8E, 0x79, 0x3D, 0x69, 0xD8, 0x47, 0x7D, 0xE4};

// Entries are 128 bytes each from sector 2 on, four to a sector, and last is inclusive. Index 127
// lies at byte 16256, which is in sector 33, so the pointer runs on across sectors and needs them
// to be contiguous in memory. No GPT header is written to sector 1; the expected results hold
// without one.
void SetGptEntry(test::MemoryDev& disk, int index, const uint8_t (&type)[16], uint64_t first, uint64_t last) {
  uint8_t* e = disk.Sector(2) + 128 * index;
  std::memcpy(e, type, 16);
  PutLE64(e + 32, first);
  PutLE64(e + 40, last);
}

// A first entry of type 0xEE that covers the disk from sector 1 is the usual mark of a GPT disk.
void MakeProtectiveMbr(test::MemoryDev& disk) { SetEntry(disk.Sector(0), 0, 0xEE, 1, 0xFFFFFFFF); }

// A stand-in file system: "FAKEFS" at the start of its boot sector, its size at offset 8.
void PutFakeFileSystem(test::MemoryDev& disk, int64_t start, uint32_t totalSectors) {
  std::memcpy(disk.Sector(start), "FAKEFS", 6);
  PutLE32(disk.Sector(start) + 8, totalSectors);
}

// Fills in the probe after both the read and the name check have succeeded, so a refusal leaves it
// untouched.
bool ProbeFake(IStorageDev& device, int64_t start, FileSystemProbe& probe) {
  std::vector<uint8_t> sector(SECTOR_SIZE);
  if (!device.ReadSectors(sector.data(), start, 1) || std::memcmp(sector.data(), "FAKEFS", 6) != 0)
    return false;
  probe.fileSystemType = FS_FAT32;
  // The top byte is widened to 64 bits before its shift, because from 0x80 up it would not fit
  // into a 32-bit int when shifted by 24.
  probe.totalSectors = sector[8] | (sector[9] << 8) | (sector[10] << 16) | (int64_t{sector[11]} << 24);
  probe.volumeLabel = u"FAKE";
  return true;
}

struct Found {
  int64_t start;
  int64_t count;
  int32_t type;
  // Needed to compare whole vectors of results in one EXPECT_EQ.
  bool operator==(const Found&) const = default;
};

// GoogleTest picks this up to print mismatches in readable form; it has to stay in the same
// namespace as Found to be found.
std::ostream& operator<<(std::ostream& os, const Found& f) {
  return os << "{" << f.start << ", " << f.count << ", " << f.type << "}";
}

// The records and their devices are destroyed on return, so plain numbers are copied out. The
// checks in the loop therefore run for every table case that comes through here.
std::vector<Found> Analyze(IStorageDev& disk, CPartitionTableAnalyze& analyser) {
  PartitionRecordList records;
  const int n = analyser.AnalyzeDisk(&disk, records);
  EXPECT_EQ(n, static_cast<int>(records.size()));
  std::vector<Found> found;
  for (const auto& r : records) {
    found.push_back({r->startSector, r->sectorCount, r->fileSystemType});
    EXPECT_NE(r->device, nullptr);
    // The device maps the sectors of the volume that exist on the disk.
    const int64_t pastEnd = std::max<int64_t>(0, r->startSector + r->sectorCount - disk.GetSectorCount());
    // A volume of 1500 sectors at 100 on a disk of 1000 reaches 600 sectors past the end: 100 +
    // 1500 - 1000. Its device then maps the remaining 900.
    EXPECT_EQ(r->missingSectors, pastEnd);
    // ASSERT macros need a function returning void, so the null check above does not stop this one
    // and the pointer has to be tested again.
    if (r->device != nullptr) {
      EXPECT_EQ(r->device->GetStartSector(), r->startSector);
      EXPECT_EQ(r->device->GetSectorCount(), r->sectorCount - r->missingSectors);
      EXPECT_EQ(r->device->GetParent(), &disk);
    }
  }
  return found;
}

std::vector<Found> AnalyzeDefault(IStorageDev& disk) {
  CPartitionTableAnalyze analyser;
  return Analyze(disk, analyser);
}

std::vector<Found> AnalyzeWithFake(IStorageDev& disk) {
  CPartitionTableAnalyze analyser({{"fake", ProbeFake}});
  return Analyze(disk, analyser);
}

TEST(MbrPartitions, PrimaryEntriesBecomeRecordsThatMapTheirSectors) {
  test::MemoryDev disk(1000);
  SetEntry(disk.Sector(0), 0, kFat32Lba, 100, 200, 0x80);
  // Entry 1 stays all zero between the two used ones, so a count of 2 shows that an empty entry
  // does not end the table.
  SetEntry(disk.Sector(0), 2, kNtfs, 300, 100);
  disk.Sector(100)[0] = 0x42;
  PartitionRecordList records;
  CPartitionTableAnalyze analyser;
  ASSERT_EQ(analyser.AnalyzeDisk(&disk, records), 2);
  EXPECT_EQ(records[0]->startSector, 100);
  EXPECT_EQ(records[0]->sectorCount, 200);
  EXPECT_EQ(records[0]->fileSystemType, FS_UNKNOWN);
  EXPECT_EQ(records[1]->startSector, 300);
  std::vector<uint8_t> buffer(SECTOR_SIZE);
  // Sector 0 of the partition's device has to be sector 100 of the disk, where the marker byte was
  // written.
  ASSERT_TRUE(records[0]->device->ReadSectors(buffer.data(), 0, 1));
  EXPECT_EQ(buffer[0], 0x42);
  // Ownership moves to the caller and the record's own pointer becomes null, so the device cannot
  // be used through the record afterwards.
  std::unique_ptr<CPartitionDevice> handedOn = records[0]->ReleaseDevice();
  EXPECT_NE(handedOn, nullptr);
  EXPECT_EQ(records[0]->device, nullptr);
}

struct TableCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture anything.
  void (*build)(test::MemoryDev& disk);
  std::vector<Found> expected;
};

class MbrTableTest : public testing::TestWithParam<TableCase> {};

TEST_P(MbrTableTest, Records) {
  test::MemoryDev disk(1000);
  GetParam().build(disk);
  EXPECT_EQ(AnalyzeDefault(disk), GetParam().expected);
}

// Each disk has 1000 sectors. An entry at 100 with count 0 therefore becomes 1000 - 100 = 900
// sectors, and one at 900 with count 500 is cut to 100.
INSTANTIATE_TEST_SUITE_P(
    Table, MbrTableTest,
    testing::Values(TableCase{"ZeroCountReachesTheEnd",
                              [](test::MemoryDev& d) { SetEntry(d.Sector(0), 0, kFat32Lba, 100, 0); },
                              {{100, 900, FS_UNKNOWN}}},
                    TableCase{"CountPastTheEndIsCut",
                              [](test::MemoryDev& d) { SetEntry(d.Sector(0), 0, kFat32Lba, 900, 500); },
                              {{900, 100, FS_UNKNOWN}}},
                    TableCase{"StartPastTheEndIsDropped",
                              [](test::MemoryDev& d) {
                                // Sector 1000 is the first one past the end. In the second entry
                                // start plus count no longer fits into 32 bits, so the sum needs a
                                // wider type.
                                SetEntry(d.Sector(0), 0, kFat32Lba, 1000, 10);
                                SetEntry(d.Sector(0), 1, kFat32Lba, 0xFFFFFFFF, 0xFFFFFFFF);
                              },
                              {}},
                    TableCase{"AllZeroEntriesAreSkipped",
                              [](test::MemoryDev& d) { SetEntry(d.Sector(0), 3, kNtfs, 10, 20); },
                              {{10, 20, FS_UNKNOWN}}},
                    TableCase{"BadBootIndicatorMeansNoTable",
                              [](test::MemoryDev& d) {
                                SetEntry(d.Sector(0), 0, kFat32Lba, 100, 200);
                                // This is the boot indicator of entry 3, which is otherwise empty.
                                // One value other than 0x00 or 0x80 rejects the whole table,
                                // including the valid entry 0.
                                d.Sector(0)[446 + 48] = 0x01;
                              },
                              {}},
                    TableCase{"NoSignatureMeansNoTable",
                              [](test::MemoryDev& d) {
                                SetEntry(d.Sector(0), 0, kFat32Lba, 100, 200);
                                d.Sector(0)[511] = 0;
                              },
                              {}},
                    TableCase{"DynamicTypeAnywhereGivesNothing",
                              [](test::MemoryDev& d) {
                                SetEntry(d.Sector(0), 0, kFat32Lba, 100, 200);
                                // The type stands in the last entry, so the ordinary partition
                                // before it must be given up too.
                                SetEntry(d.Sector(0), 3, 0x42, 400, 200);
                              },
                              {}},
                    TableCase{"ProtectiveMbrIsReadAsGptAndItsEntriesIgnored",
                              [](test::MemoryDev& d) {
                                MakeProtectiveMbr(d);
                                // With a protective entry present, this ordinary one must not
                                // become a record; there are no GPT entries either, so the result
                                // is empty.
                                SetEntry(d.Sector(0), 1, kFat32Lba, 100, 50);
                              },
                              {}},
                    TableCase{"SimpleEbrChain",
                              [](test::MemoryDev& d) {
                                SetEntry(d.Sector(0), 0, kExtendedLba, 100, 800);
                                // The start of a logical drive counts from the EBR that holds it:
                                // 100 + 10 = 110.
                                SetEntry(d.Sector(100), 0, kFat32Lba, 10, 50);
                                // A link counts from the start of the extended partition: 100 +
                                // 200 = 300, where the next EBR is written.
                                SetEntry(d.Sector(100), 1, kExtendedChs, 200, 100);
                                SetEntry(d.Sector(300), 0, kFat32Lba, 10, 40);
                              },
                              {{110, 50, FS_UNKNOWN}, {310, 40, FS_UNKNOWN}}},
                    TableCase{"EbrPointingBackToItselfStops",
                              [](test::MemoryDev& d) {
                                SetEntry(d.Sector(0), 0, kExtendedLba, 100, 800);
                                SetEntry(d.Sector(100), 0, kFat32Lba, 10, 50);
                                // The link leads to 100 + 0 = 100, the EBR it stands in. Its drive
                                // must appear once.
                                SetEntry(d.Sector(100), 1, kExtendedLba, 0, 800);
                              },
                              {{110, 50, FS_UNKNOWN}}},
                    TableCase{"TwoEbrLoopStops",
                              [](test::MemoryDev& d) {
                                SetEntry(d.Sector(0), 0, kExtendedLba, 100, 800);
                                SetEntry(d.Sector(100), 0, kFat32Lba, 10, 50);
                                SetEntry(d.Sector(100), 1, kExtendedLba, 200, 100);
                                SetEntry(d.Sector(300), 0, kFat32Lba, 20, 40);
                                // From the EBR at 300 this leads back to 100, so the loop spans
                                // two sectors and comparing a link with the current EBR alone
                                // would not end it.
                                SetEntry(d.Sector(300), 1, kExtendedLba, 0, 100);
                              },
                              {{110, 50, FS_UNKNOWN}, {320, 40, FS_UNKNOWN}}},
                    TableCase{"EbrEntryAtARecordedStartEndsThatEbr",
                              [](test::MemoryDev& d) {
                                SetEntry(d.Sector(0), 0, kFat32Lba, 500, 100);
                                SetEntry(d.Sector(0), 1, kExtendedLba, 100, 300);
                                // 100 + 400 = 500 is already the start of the primary partition.
                                // That ends the reading of this EBR, so the next entry, which
                                // would start at 120, gives no record although nothing else is
                                // wrong with it.
                                SetEntry(d.Sector(100), 0, kFat32Lba, 400, 50);
                                SetEntry(d.Sector(100), 1, kFat32Lba, 20, 30);
                              },
                              {{500, 100, FS_UNKNOWN}}},
                    TableCase{"DynamicTypeInsideAnEbrIsSkipped",
                              [](test::MemoryDev& d) {
                                SetEntry(d.Sector(0), 0, kExtendedLba, 100, 800);
                                // Unlike in sector 0, the type costs just this entry here; the one
                                // after it still gives a record at 100 + 70 = 170.
                                SetEntry(d.Sector(100), 0, 0x42, 10, 50);
                                SetEntry(d.Sector(100), 1, kFat32Lba, 70, 20);
                              },
                              {{170, 20, FS_UNKNOWN}}},
                    TableCase{"UnreadableEbrAddsNothing",
                              [](test::MemoryDev& d) {
                                // The EBR would be at sector 5000 of a 1000-sector disk. The
                                // failed read must not keep the following primary entry from being
                                // recorded.
                                SetEntry(d.Sector(0), 0, kExtendedLba, 5000, 800);
                                SetEntry(d.Sector(0), 1, kNtfs, 10, 20);
                              },
                              {{10, 20, FS_UNKNOWN}}}),
    [](const testing::TestParamInfo<TableCase>& info) { return info.param.name; });

TEST(EbrChain, LengthIsBounded) {
  // 3,000 EBRs, each holding one logical drive of one sector and a link to the next.
  const int ebrs = 3000;
  // EBR number i stands at 10 + 2 * i with its drive in the next sector. The last drive is at 10 +
  // 5998 + 1 = 6009, well inside the 6100 sectors, so the disk's end does not cut the chain.
  test::MemoryDev disk(2 * ebrs + 100);
  SetEntry(disk.Sector(0), 0, kExtendedLba, 10, 2 * ebrs + 10);
  for (int i = 0; i < ebrs; ++i) {
    uint8_t* ebr = disk.Sector(10 + 2 * i);
    SetEntry(ebr, 0, kFat32Lba, 1, 1);
    // Relative to the extended partition at 10, the first EBR holds 2 and leads to 12, the next
    // holds 4 and leads to 14.
    SetEntry(ebr, 1, kExtendedLba, static_cast<uint32_t>(2 * (i + 1)), 2);
  }
  // Every EBR followed adds one record, so the number of records is the length of the chain that
  // was read. MAX_EBR_CHAIN must stay below 3,000 for this to show the limit at work.
  EXPECT_EQ(AnalyzeDefault(disk).size(), static_cast<size_t>(CPartitionTableAnalyze::MAX_EBR_CHAIN));
}

TEST(AnalyzeDisk, UnreadableSectorZeroGivesNoRecords) {
  test::FaultyDev disk(1000, 0, 1);
  // The entry itself is valid, so the empty result comes from the failed read.
  SetEntry(disk.Sector(0), 0, kFat32Lba, 100, 200);
  EXPECT_TRUE(AnalyzeWithFake(disk).empty());
}

TEST(AnalyzeDisk, NullDeviceGivesNoRecords) {
  CPartitionTableAnalyze analyser;
  PartitionRecordList records;
  EXPECT_EQ(analyser.AnalyzeDisk(nullptr, records), 0);
}

TEST(GptPartitions, KnownTypesBecomeRecords) {
  test::MemoryDev disk(8192);
  MakeProtectiveMbr(disk);
  // The last sector is inclusive, hence the - 1: 2048 to 3047 is 1000 sectors.
  SetGptEntry(disk, 0, kBasicData, 2048, 2048 + 1000 - 1);
  SetGptEntry(disk, 1, kLinuxFs, 4000, 4999);
  // Index 127 follows a long run of empty entries, so the scan must go on past them to the last of
  // the 128.
  SetGptEntry(disk, 127, kBasicData, 6000, 6099);
  EXPECT_EQ(AnalyzeDefault(disk), (std::vector<Found>{{2048, 1000, FS_UNKNOWN}, {6000, 100, FS_UNKNOWN}}));
}

TEST(GptPartitions, HostileLbasNeitherWrapNorEscapeTheDisk) {
  test::MemoryDev disk(8192);
  MakeProtectiveMbr(disk);
  // As signed 64-bit numbers these would be negative, and a negative start would pass a plain
  // comparison with the disk size. The range has to be checked so that this entry is dropped.
  SetGptEntry(disk, 0, kBasicData, uint64_t{1} << 63, UINT64_MAX);
  SetGptEntry(disk, 1, kBasicData, 9000, 9100);
  // The disk has 8192 sectors, so this entry gets 8192 - 7000 = 1192. For the next one last + 1
  // would wrap to 0; it must still give 8192 - 8000 = 192.
  SetGptEntry(disk, 2, kBasicData, 7000, 100);         // last below first: to the end
  SetGptEntry(disk, 3, kBasicData, 8000, UINT64_MAX);  // cut to the end
  EXPECT_EQ(AnalyzeDefault(disk), (std::vector<Found>{{7000, 1192, FS_UNKNOWN}, {8000, 192, FS_UNKNOWN}}));
}

TEST(GptPartitions, UnreadableEntriesAddNothing) {
  // The 128 entries fill sectors 2 to 33. Entry 0 lies in readable sector 2, yet one bad sector at
  // 10 means that no entry is used.
  test::FaultyDev disk(8192, 10, 1);
  MakeProtectiveMbr(disk);
  SetGptEntry(disk, 0, kBasicData, 2048, 3000);
  EXPECT_TRUE(AnalyzeDefault(disk).empty());
}

// entryCount goes into the table entry and fsTotal into the boot sector, both in sectors; an
// fsTotal of 0 stands for a size the file system does not tell.
struct ProbeCase {
  const char* name;
  int64_t entryCount;
  uint32_t fsTotal;
  int64_t expectedCount;
};

class ProbedPartitionTest : public testing::TestWithParam<ProbeCase> {};

TEST_P(ProbedPartitionTest, FileSystemSizeWinsWhenItFits) {
  const ProbeCase& c = GetParam();
  test::MemoryDev disk(1000);
  SetEntry(disk.Sector(0), 0, kFat32Lba, 100, static_cast<uint32_t>(c.entryCount));
  PutFakeFileSystem(disk, 100, c.fsTotal);
  EXPECT_EQ(AnalyzeWithFake(disk), (std::vector<Found>{{100, c.expectedCount, FS_FAT32}}));
}

// The partition starts at 100 of 1000 sectors. A file system of 700 replaces the entry's 500
// because it ends before the disk does; one of 900 ends exactly at the disk's end and already
// leaves the 500 in place. When the entry runs past the end as well, 1500 is kept although 600 of
// those sectors are missing, whereas an entry of 2000 with no file-system size is cut to 900.
INSTANTIATE_TEST_SUITE_P(Table, ProbedPartitionTest,
                         testing::Values(ProbeCase{"SmallerFileSystem", 500, 300, 300},
                                         ProbeCase{"UnknownFileSystemSize", 500, 0, 500},
                                         ProbeCase{"LargerFileSystemThatFits", 500, 700, 700},
                                         ProbeCase{"FileSystemReachingTheDiskEnd", 500, 900, 500},
                                         ProbeCase{"FileSystemBeyondTheDisk", 500, 950, 500},
                                         ProbeCase{"ZeroCountEntryShortened", 0, 300, 300},
                                         // A copy of a card that stopped part way: the table
                                         // and the boot sector agree on a volume larger than
                                         // what was copied.
                                         ProbeCase{"CutShortVolumeKeepsItsSize", 2000, 1500, 1500},
                                         ProbeCase{"EntryPastTheEndAloneIsCut", 2000, 0, 900}),
                         [](const testing::TestParamInfo<ProbeCase>& info) { return info.param.name; });

TEST(WholeDisk, FileSystemAtSectorZeroWithoutTable) {
  const struct {
    uint32_t fsTotal;
    int64_t expected;
  } rows[] = {{600, 600}, {0, 1000}, {1000, 1000}, {5000, 5000}};  // 5000: an image cut short
  // Size 0 falls back to the 1000 sectors of the disk. Size 5000 is kept, with 4000 sectors
  // reported missing and the device limited to the 1000 that exist.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.fsTotal);
    test::MemoryDev disk(1000);
    PutFakeFileSystem(disk, 0, row.fsTotal);
    disk.Sector(0)[510] = 0x55;
    disk.Sector(0)[511] = 0xAA;
    // 0x33 stands where the first boot indicator would be. Since it is neither 0x00 nor 0x80, the
    // sector is not read as a table despite its signature, and one record remains.
    disk.Sector(0)[446] = 0x33;  // boot code, not a table
    PartitionRecordList records;
    CPartitionTableAnalyze analyser({{"fake", ProbeFake}});
    ASSERT_EQ(analyser.AnalyzeDisk(&disk, records), 1);
    EXPECT_EQ(records[0]->startSector, 0);
    EXPECT_EQ(records[0]->sectorCount, row.expected);
    EXPECT_EQ(records[0]->missingSectors, std::max<int64_t>(0, row.expected - 1000));
    EXPECT_EQ(records[0]->device->GetSectorCount(), std::min<int64_t>(row.expected, 1000));
    EXPECT_EQ(records[0]->fileSystemType, FS_FAT32);
    EXPECT_EQ(records[0]->volumeLabel, u"FAKE");
  }
}

TEST(WholeDisk, BootSectorThatAlsoPassesAsTableGivesBoth) {
  // Bytes 446, 462, 478 and 494 all 0x00 or 0x80: the sector is read as a table as well.
  test::MemoryDev disk(1000);
  PutFakeFileSystem(disk, 0, 1000);
  // Entry 1 occupies bytes 462 to 477, so it leaves the fake name and size in the first 12 bytes
  // intact.
  SetEntry(disk.Sector(0), 1, kFat32Lba, 200, 100);
  PutFakeFileSystem(disk, 200, 50);
  // The volume at sector 0 comes first, and the partition shrinks from the entry's 100 sectors to
  // the 50 its file system gives.
  EXPECT_EQ(AnalyzeWithFake(disk), (std::vector<Found>{{0, 1000, FS_FAT32}, {200, 50, FS_FAT32}}));
}

TEST(ProbeFileSystem, StepsRunInOrderAndTheFirstSuccessWins) {
  std::vector<std::string> calls;
  auto step = [&calls](const char* name, bool answer, int32_t type) {
    // The list of calls is captured by reference and must outlive the analyser; the other values
    // are copied because the arguments of step are gone by the time the probe runs.
    return FileSystemProbeStep{name, [&calls, name, answer, type](IStorageDev&, int64_t, FileSystemProbe& p) {
                                 calls.push_back(name);
                                 if (answer) p.fileSystemType = type;
                                 return answer;
                               }};
  };
  CPartitionTableAnalyze analyser(
      {step("a", false, FS_NTFS), step("b", true, FS_FAT16), step("c", true, FS_EXFAT)});
  test::MemoryDev disk(10);
  FileSystemProbe probe;
  ASSERT_TRUE(analyser.ProbeFileSystem(probe, &disk, 0));
  EXPECT_EQ(probe.fileSystemType, FS_FAT16);
  // Step c would succeed too, so its absence shows that the search ends at b.
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"}));
}

TEST(ProbeFileSystem, LabelIsBoundedAndNothingFoundLeavesTheProbeAlone) {
  CPartitionTableAnalyze analyser({{"long", [](IStorageDev&, int64_t, FileSystemProbe& p) {
                                      p.fileSystemType = FS_NTFS;
                                      // The step sets no limit itself, so the cut to
                                      // PROBE_LABEL_MAX has to happen in ProbeFileSystem.
                                      p.volumeLabel = std::u16string(500, u'L');
                                      return true;
                                    }}});
  test::MemoryDev disk(10);
  FileSystemProbe probe;
  ASSERT_TRUE(analyser.ProbeFileSystem(probe, &disk, 0));
  EXPECT_EQ(probe.volumeLabel.size(), PROBE_LABEL_MAX);

  CPartitionTableAnalyze bitlockerOnly;
  FileSystemProbe untouched;
  // 77 is a marker that a search without a match must leave in place.
  untouched.totalSectors = 77;
  EXPECT_FALSE(bitlockerOnly.ProbeFileSystem(untouched, &disk, 0));
  EXPECT_EQ(untouched.totalSectors, 77);
  // Sector 10 is one past the last of the ten sectors; like the null device below, it must give
  // false.
  EXPECT_FALSE(bitlockerOnly.ProbeFileSystem(untouched, &disk, 10));
  EXPECT_FALSE(bitlockerOnly.ProbeFileSystem(untouched, nullptr, 0));
}

TEST(DefaultAnalyser, RecognisesBitLockerPartitions) {
  test::MemoryDev disk(1000);
  SetEntry(disk.Sector(0), 0, kNtfs, 100, 200);
  std::memcpy(disk.Sector(100) + 3, "-FVE-FS-", 9);
  // The type comes from the probe but the count from the table entry, because the BitLocker probe
  // reports a size of 0.
  EXPECT_EQ(AnalyzeDefault(disk), (std::vector<Found>{{100, 200, FS_BITLOCKER}}));
}

}  // namespace
}  // namespace velmora
