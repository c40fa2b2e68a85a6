// The FAT search controller on sectors built byte by byte from the published layouts: boot
// sectors and their FAT32 copies, FAT starts, directory sectors and the candidates made from
// them, the points, the limits, and the tree build's repairs.
#include "scanners/fat/fat_search_controller.h"

#include <gtest/gtest.h>

#include <cstring>

#include "fat_entry_bytes.h"
#include "filetree/file_flags.h"
#include "scan/scan_context.h"
#include "scanners/fat/fat_candidate_geometry.h"
#include "scanners/fat/fat_directory_sector.h"
#include "scanners/fat/fat_file_properties.h"
#include "scanners/fat/fat_search_tree_builder.h"
#include "support/memory_dev.h"

namespace velmora::test {
namespace {

using Sector = std::vector<uint8_t>;

// Feeds hand-built sectors to the search controller and inspects the candidates, flags, points and
// counters that result. The helpers build a boot sector or the first sector of a subdirectory, and
// the tests choose the sector number at which the controller is told it was found, since
// candidates follow from content and position together. A controller gets its device before its
// first sector, and EndSearch comes before the found partitions are collected. Two tests go around
// the controller, to the sector classifier and to the repair of FAT32 folder names.
void Put16(Sector& s, size_t at, uint16_t v) {
  s[at] = static_cast<uint8_t>(v);
  s[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(Sector& s, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) s[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// `total` goes into the 32-bit field for each type, and the volume has two FATs. FAT32 has its own
// 32-bit FAT size and a root cluster, here 2, and leaves the 16-bit FAT size and the root entry
// count at zero. FAT12 and FAT16 get 512 root entries, which take 32 sectors.
Sector BootSector(FileSystemType type, uint8_t spc, uint16_t reserved, uint32_t total, uint32_t spf) {
  Sector s(512, 0);
  s[0] = 0xEB;
  Put16(s, 11, 512);
  s[13] = spc;
  Put16(s, 14, reserved);
  s[16] = 2;
  if (type == FS_FAT32) {
    Put32(s, 32, total);
    Put32(s, 36, spf);
    Put32(s, 44, 2);
    std::memcpy(&s[82], "FAT32   ", 8);
  } else {
    Put16(s, 17, 512);
    Put32(s, 32, total);
    Put16(s, 22, static_cast<uint16_t>(spf));
    std::memcpy(&s[54], type == FS_FAT12 ? "FAT12   " : "FAT16   ", 8);
  }
  s[510] = 0x55;
  s[511] = 0xAA;
  return s;
}

// `self` is the cluster the sector claims to be, and `parent` is 0 for a folder directly below the
// root. The file is given the next cluster, so it never shares one with the folder.
Sector SubdirectoryFirstSector(uint32_t self, uint32_t parent) {
  Sector s = Join({ShortEntry(".          ", 0x10, self, 0), ShortEntry("..         ", 0x10, parent, 0),
                   ShortEntry("PHOTO   JPG", 0x20, self + 1, 3000)});
  // Three entries fill 96 bytes; the zeros after them mark the end of the directory.
  s.resize(512, 0);
  return s;
}

// Gives the first match in list order, or null when no candidate starts there, so callers assert
// on the pointer before they use it.
const CFATSearchedPartitionInfo* CandidateAt(const CFATSearchController& c, uint64_t start) {
  for (const auto* p : c.Candidates()) {
    if (p->startSector == start) return p;
  }
  return nullptr;
}

// A FAT32 volume of 70,000 sectors, one sector a cluster, FAT of 547 sectors.
constexpr uint32_t kFAT32Total = 70000;
// A FAT32 sector holds 128 entries, and 70,000 / 128 is 546.9, rounded up to 547.
constexpr uint32_t kFAT32Spf = 547;

TEST(FATSearchController, FAT32BootSectorAndItsCopyMakeOneCandidate) {
  MemoryDev dev(80000);
  ScanContext context;
  CFATSearchController c(context);
  c.SetDevice(&dev);
  const Sector boot = BootSector(FS_FAT32, 1, 32, kFAT32Total, kFAT32Spf);
  SearchStatistics stats;
  c.SearchSector(boot, 100, &stats);
  // The copy lies six sectors after the boot sector, so both sightings must lead to start sector
  // 100.
  c.SearchSector(boot, 106, &stats);
  EXPECT_EQ(stats.fatBootRecordCount, 2u);
  const auto* p = CandidateAt(c, 100);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->flags & FCF_ANY_BOOT, FCF_BOOT32 | FCF_BOOT32_BACKUP);
  // The first data sector: start, 32 reserved sectors and two FATs, which makes 1,226.
  EXPECT_EQ(p->foundStartSector, 100u + 32 + 2 * kFAT32Spf);
  EXPECT_EQ(FATCandidateBonusPoints(*p), 15u + 50u);
}

TEST(FATSearchController, FAT32CopyAloneStartsSixSectorsEarlier) {
  MemoryDev dev(80000);
  ScanContext context;
  CFATSearchController c(context);
  c.SetDevice(&dev);
  // Found at 106, the copy still has to place the volume at 100, with slightly fewer points than a
  // volume whose main boot sector was seen as well.
  c.SearchSector(BootSector(FS_FAT32, 1, 32, kFAT32Total, kFAT32Spf), 106, nullptr);
  const auto* p = CandidateAt(c, 100);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->flags & FCF_ANY_BOOT, FCF_BOOT32_BACKUP);
  EXPECT_EQ(FATCandidateBonusPoints(*p), 15u + 46u);
}

TEST(FATSearchController, FATStartsMarkTheCandidateAndArePruned) {
  MemoryDev dev(80000);
  ScanContext context;
  CFATSearchController c(context);
  c.SetDevice(&dev);
  c.SearchSector(BootSector(FS_FAT16, 4, 1, 40000, 40), 0, nullptr);
  Sector fat(512, 0);
  // Stored low byte first as F8 FF FF FF, which are the two reserved FAT16 entries 0xFFF8 and
  // 0xFFFF.
  Put32(fat, 0, 0xFFFFFFF8);
  // One reserved sector puts the first FAT at sector 1, and its 40 sectors put the second at 41.
  c.SearchSector(fat, 1, nullptr);
  c.SearchSector(fat, 41, nullptr);
  const auto* p = CandidateAt(c, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->flags & (FCF_FAT1_SEEN | FCF_FAT2_SEEN), FCF_FAT1_SEEN | FCF_FAT2_SEEN);
  EXPECT_EQ(FATCandidateBonusPoints(*p), 100u);
  // FAT starts that have been matched to a candidate must not stay in the waiting list.
  EXPECT_EQ(c.PendingFATStarts(), 0u);
}

// A FAT of 30 sectors holds 30 * 256 = 7,680 entries, too few for a volume of nearly 10,000
// clusters. The sector must not even count as a boot record.
TEST(FATSearchController, FAT16BootSectorWithTooSmallAFATMakesNoCandidate) {
  MemoryDev dev(80000);
  ScanContext context;
  CFATSearchController c(context);
  c.SetDevice(&dev);
  SearchStatistics stats;
  // 40,000 sectors of 4-sector clusters need 40 FAT sectors.
  c.SearchSector(BootSector(FS_FAT16, 4, 1, 40000, 30), 0, &stats);
  EXPECT_TRUE(c.Candidates().empty());
  EXPECT_EQ(stats.fatBootRecordCount, 0u);
}

TEST(FATSearchController, SubdirectoryMakesCandidatesAndASecondConfirmsOne) {
  MemoryDev dev(300000);
  ScanContext context;
  CFATSearchController c(context);
  c.SetDevice(&dev);
  SearchStatistics stats;
  c.SearchSector(SubdirectoryFirstSector(2, 0), 10000, &stats);
  EXPECT_EQ(stats.fatFolderCount, 1u);
  // One candidate for each cluster size a "." entry is tried with: 1 KiB to 64 KiB.
  ASSERT_EQ(c.Candidates().size(), 7u);
  for (const auto* p : c.Candidates()) {
    // Cluster 2 is the first data cluster, so the data area starts at this very sector whatever
    // the cluster size is.
    EXPECT_EQ(p->foundStartSector, 10000u);
    EXPECT_EQ(p->flags, FCF_FROM_DIRECTORY);
    // The directory that gave rise to a candidate does not count as its own confirmation.
    EXPECT_EQ(p->recordMatchCount, 0u);
  }
  // Cluster 3 one 4-sector cluster later fits the 4-sector candidate only.
  c.SearchSector(SubdirectoryFirstSector(3, 2), 10004, &stats);
  int confirmed = 0;
  for (const auto* p : c.Candidates()) {
    // Counting from sector 10000, cluster 3 would begin at 10002 with 2-sector clusters and at
    // 10008 with 8-sector ones; only 4 sectors give 10004.
    if (p->recordMatchCount == 1) {
      ++confirmed;
      EXPECT_EQ(p->sectorsPerCluster, 4);
    }
  }
  EXPECT_EQ(confirmed, 1);
  SearchedPartitionList found;
  c.EndSearch();
  c.GetFoundPartitions(found);
  ASSERT_EQ(found.size(), 1u) << "candidates without a second directory are dropped";
  EXPECT_EQ(found[0]->bonusPoints, 30u);
}

// The rows differ in one respect at a time: `sharing` and `part` vary only in the second file's
// cluster, where 9 repeats the first file's and 12 does not. `single` shows that one plausible
// entry is too little, while a pair of dot entries suffices with nothing after it.
TEST(FATSearchController, ClassifiesDirectorySectors) {
  const FATEntryChecks strict{true, true, true};
  struct Row {
    const char* name;
    Sector sector;
    DirectorySectorKind kind;
  };
  Sector dotsOnly = Join({ShortEntry(".          ", 0x10, 7, 0), ShortEntry("..         ", 0x10, 0, 0)});
  dotsOnly.resize(512, 0);
  Sector sharing = Join({ShortEntry("A       TXT", 0x20, 9, 10), ShortEntry("B       TXT", 0x20, 9, 10)});
  sharing.resize(512, 0);
  Sector part = Join({ShortEntry("A       TXT", 0x20, 9, 10), ShortEntry("B       TXT", 0x20, 12, 10)});
  part.resize(512, 0);
  Sector single = Join({ShortEntry("A       TXT", 0x20, 9, 10)});
  single.resize(512, 0);
  Sector text(512, 'x');
  const Row rows[] = {{"dots_then_zeros", dotsOnly, DIR_SECTOR_FIRST},
                      {"live_entries_share_cluster", sharing, DIR_SECTOR_NONE},
                      {"two_entries", part, DIR_SECTOR_PART},
                      {"one_entry", single, DIR_SECTOR_NONE},
                      {"text", text, DIR_SECTOR_NONE}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(ClassifyDirectorySector(r.sector, strict).kind, r.kind);
  }
}

// Clusters advance by 7 while sectors advance by 3, so no whole cluster size makes two of the 50
// folders fit the same volume. They arrive as unrelated finds and press on both limits; the
// directory store must fill up to exactly 4.
TEST(FATSearchController, LimitsBoundWhatTheScanKeeps) {
  MemoryDev dev(300000);
  FATSearchLimits limits;
  limits.candidates = 3;
  limits.directorySectors = 4;
  ScanContext context;
  CFATSearchController c(context, limits);
  c.SetDevice(&dev);
  for (int64_t i = 0; i < 50; ++i)
    c.SearchSector(SubdirectoryFirstSector(100 + 7 * i, 0), 20000 + 3 * i, nullptr);
  EXPECT_LE(c.Candidates().size(), 3u);
  EXPECT_EQ(c.DirectorySectors().Size(), 4u);
}

// Characters are widened one by one, so `name` has to be ASCII. The node is allocated here and
// must be put into a tree, as the test does with a TreePtr for the parent and AppendChild for the
// rest.
CFileNode* Folder(const char* name, uint32_t cluster, uint8_t state) {
  auto* p = new CFATFileProperties();
  p->SetName(std::u16string(name, name + std::strlen(name)));
  p->SetAttributes(ATTR_DIRECTORY);
  p->SetState(state);
  p->firstCluster = cluster;
  auto* n = new CFileNode();
  n->SetProperties(p);
  return n;
}

// The deleted entry has kept only the low half of its cluster, 0x2345. DIR7 at 0x12345 has the
// same low half and is taken for that folder, while DIR8 at 0x22346 ends in 0x2346 and keeps its
// made-up name.
TEST(FATSearchTreeBuilder, FAT32HighHalfRepairGivesTheLostFolderItsName) {
  TreePtr parent(Folder("parent", 5, 0));
  CFileNode* deleted = Folder("HOLIDAY", 0x2345, FILE_STATE_DELETED);
  CFileNode* lost = Folder("DIR7", 0x12345, FILE_STATE_DELETED | FILE_STATE_LOST | FILE_STATE_RECONSTRUCTED);
  CFileNode* other = Folder("DIR8", 0x22346, FILE_STATE_DELETED | FILE_STATE_LOST | FILE_STATE_RECONSTRUCTED);
  parent->AppendChild(deleted);
  parent->AppendChild(lost);
  parent->AppendChild(other);
  lost->AppendChild(Folder("inner", 0x12399, 0));
  EXPECT_EQ(RepairFAT32HighHalves(parent.get()), 1);
  auto* props = static_cast<CFATFileProperties*>(lost->GetProperties());
  EXPECT_EQ(props->Name(), u"HOLIDAY");
  // The lost folder keeps its full cluster number and takes over only the name; its lost and
  // reconstructed marks go, the deleted mark stays.
  EXPECT_EQ(props->firstCluster, 0x12345u);
  EXPECT_EQ(props->GetState(), FILE_STATE_DELETED);
  EXPECT_EQ(static_cast<CFATFileProperties*>(other->GetProperties())->Name(), u"DIR8");
}

}  // namespace
}  // namespace velmora::test
