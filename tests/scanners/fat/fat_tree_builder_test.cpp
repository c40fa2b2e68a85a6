// The quick build on damaged volumes: a real mkfs.vfat/mtools floppy with bytes corrupted
// the way a failing card corrupts them, and hand-made directory buffers.
#include "scanners/fat/fat_tree_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "fat_entry_bytes.h"
#include "fat_test_support.h"
#include "scan/scan_options.h"
#include "scanners/fat/fat_boot_sector.h"
#include "support/recording_callbacks.h"

namespace velmora::test {
namespace {

// The byte offset of the directory entry whose 11 name bytes are `name11`, or -1.
int64_t FindEntry(MemoryDev& dev, const char* name11) {
  // The scan covers the whole image and not just its directories, and the first match wins. Steps
  // of 32 bytes are enough because entries never straddle a sector. Once a test has changed a
  // name's first byte the entry can no longer be found, so offsets are taken before the
  // corruption.
  const auto& b = dev.Bytes();
  for (size_t at = 0; at + 32 <= b.size(); at += 32) {
    if (std::memcmp(b.data() + at, name11, 11) == 0) return static_cast<int64_t>(at);
  }
  return -1;
}

// Bytes 26 and 27 hold the low half of the first cluster, which on FAT12 and FAT16 is all of it.
// The offset must be a found one: -1 would quietly read bytes 25 and 26 of the image.
uint16_t Cluster16(MemoryDev& dev, int64_t entry) {
  return static_cast<uint16_t>(dev.Bytes()[entry + 26] | dev.Bytes()[entry + 27] << 8);
}

// Gives each test a fresh copy of the floppy to corrupt. The geometry is read from the intact boot
// sector in SetUp, so the offsets stay usable after a test has damaged that sector or the FATs;
// Build then makes the tree from the bytes as they stand at that moment.
class FloppyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dev = LoadImage("fat/floppy_fat12.img.gz");
    ASSERT_NE(dev, nullptr);
    const FATBootSector boot(ByteSpan(dev->Bytes()).first(512));
    ASSERT_EQ(boot.GetFATType(), FS_FAT12);
    firstDataByte = boot.FirstDataSector(0) * 512;
    fatByte = boot.FirstFATSector(0) * 512;
    fatBytes = static_cast<int64_t>(boot.SectorsPerFAT()) * 512;
  }

  TreePtr Build(IDIRBuildCallback* cb = nullptr, bool showExisting = true, IStorageDev* device = nullptr) {
    const auto partition = MakeKnownFATPartition(FS_FAT12, 0, ScanOptions{});
    return TreePtr(
        BuildTreeFromBootSector(cb, partition, device != nullptr ? device : dev.get(), showExisting));
  }

  // Cluster numbers start at 2, and the floppy has one sector per cluster: cluster 5 begins 3 *
  // 512 = 1,536 bytes into the data area.
  int64_t ClusterByte(uint32_t cluster) const {
    return firstDataByte + (static_cast<int64_t>(cluster) - 2) * 512;
  }

  // Sets FAT12 entry n in both FATs.
  void SetFAT12(uint32_t n, uint16_t v) {
    for (int64_t base : {fatByte, fatByte + fatBytes}) {
      uint8_t* p = dev->Bytes().data() + base + n * 3 / 2;
      uint16_t word = static_cast<uint16_t>(p[0] | p[1] << 8);
      word = (n & 1) != 0 ? static_cast<uint16_t>((word & 0x000F) | (v << 4))
                          : static_cast<uint16_t>((word & 0xF000) | v);
      p[0] = static_cast<uint8_t>(word);
      p[1] = static_cast<uint8_t>(word >> 8);
    }
  }

  std::unique_ptr<MemoryDev> dev;
  int64_t firstDataByte = 0, fatByte = 0, fatBytes = 0;
};

// Walks the tree iteratively with a bound, so a loop in the links fails instead of hanging.
size_t CountNodesBounded(CFileNode* root, size_t bound) {
  // A node reached twice returns bound + 1, the same verdict as a tree that is too large, so
  // callers only need to test for less than the bound. This also catches a node hanging under two
  // parents.
  std::set<CFileNode*> seen;
  std::vector<CFileNode*> stack{root};
  while (!stack.empty() && seen.size() <= bound) {
    CFileNode* n = stack.back();
    stack.pop_back();
    if (!seen.insert(n).second) return bound + 1;
    for (CFileNode* c = n->firstChild; c != nullptr; c = c->nextSibling) stack.push_back(c);
  }
  return seen.size();
}

TEST_F(FloppyTest, StepsAndTextsOfACleanBuild) {
  RecordingBuildCallback cb;
  TreePtr root = Build(&cb);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(cb.steps, (std::vector<std::string>{"begin Reading partition information... 100", "advance 30",
                                                "advance 30", "end",
                                                "begin Building FAT directory tree... 100", "end"}));
  EXPECT_EQ(NameOf(root.get()), "1 FAT12");
  ASSERT_FALSE(cb.positions.empty());
  EXPECT_EQ(cb.positions.front(), 1);
  EXPECT_TRUE(std::is_sorted(cb.positions.begin(), cb.positions.end()));
}

TEST_F(FloppyTest, NoBootSectorGivesNullAfterTheProgressAdvances) {
  // Byte 510 is the first of the two boot signature bytes. The FAT12 floppy has no backup sector
  // to turn to, so the tree step never begins, yet the first step is still closed with its end.
  dev->Bytes()[510] = 0;
  RecordingBuildCallback cb;
  EXPECT_EQ(Build(&cb), nullptr);
  EXPECT_EQ(cb.steps, (std::vector<std::string>{"begin Reading partition information... 100", "advance 30",
                                                "advance 30", "end"}));
}

TEST_F(FloppyTest, CancelDuringTheWalkGivesNull) {
  RecordingBuildCallback cb;
  cb.stopAfterPolls = 2;
  EXPECT_EQ(Build(&cb), nullptr);
  RecordingBuildCallback atPosition;
  atPosition.stopAtPosition = 2;
  EXPECT_EQ(Build(&atPosition), nullptr);
}

TEST_F(FloppyTest, DirectoryChainLoopingOntoItselfEnds) {
  const int64_t docs = FindEntry(*dev, "DOCS       ");
  ASSERT_GE(docs, 0);
  // The first cluster's FAT entry now names itself as the next one. The read has to notice the
  // repeat, and NOTES.TXT turning up exactly once shows that the folder's content was not added
  // again and again.
  SetFAT12(Cluster16(*dev, docs), Cluster16(*dev, docs));
  TreePtr root = Build();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(NodesByPath(root.get()).count("DOCS/2024/NOTES.TXT"), 1u);
}

TEST_F(FloppyTest, SubdirectoryNamingAnAncestorNeverMakesALoop) {
  // DOCS becomes a deleted folder, so everything below it is read as deleted; in DOCS/2024
  // NOTES.TXT becomes a newer folder entry for DOCS's own cluster.
  const int64_t docs = FindEntry(*dev, "DOCS       ");
  const int64_t notes = FindEntry(*dev, "NOTES   TXT");
  ASSERT_GE(docs, 0);
  ASSERT_GE(notes, 0);
  // 0xE5 in the first name byte marks an entry deleted. The edits below set the folder attribute
  // at offset 11 and copy the first cluster at 26 and 27, so DOCS holds 2024, which holds DOCS's
  // cluster again.
  dev->Bytes()[docs] = 0xE5;
  dev->Bytes()[notes + 11] = 0x10;
  dev->Bytes()[notes + 26] = dev->Bytes()[docs + 26];
  dev->Bytes()[notes + 27] = dev->Bytes()[docs + 27];
  dev->Bytes()[notes + 25] = 0xFE;  // modified in 2107: newer than the DOCS entry
  TreePtr root = Build();
  ASSERT_NE(root, nullptr);
  EXPECT_LT(CountNodesBounded(root.get(), 10000), 10000u);
}

TEST_F(FloppyTest, ParentEntryPointingAtTheRootOrItselfIsHarmless) {
  // A subdirectory entry in DOCS claiming cluster 0 (the root) and one claiming DOCS itself.
  const int64_t docs = FindEntry(*dev, "DOCS       ");
  const int64_t empty = FindEntry(*dev, "EMPTY   DAT");
  ASSERT_GE(empty, 0);
  // An empty file has first cluster 0, so changing the attribute alone yields a folder that claims
  // cluster 0.
  dev->Bytes()[empty + 11] = 0x10;
  TreePtr root = Build();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(NodesByPath(root.get()).count("DOCS/EMPTY.DAT"), 0u);
  dev->Bytes()[empty + 26] = dev->Bytes()[docs + 26];
  dev->Bytes()[empty + 27] = dev->Bytes()[docs + 27];
  root = Build();
  ASSERT_NE(root, nullptr);
  EXPECT_LT(CountNodesBounded(root.get(), 10000), 10000u);
}

TEST_F(FloppyTest, SizesAndClustersBeyondTheVolume) {
  const int64_t readme = FindEntry(*dev, "README  TXT");
  const int64_t frag = FindEntry(*dev, "FRAG_C  BIN");
  ASSERT_GE(readme, 0);
  ASSERT_GE(frag, 0);
  std::memset(dev->Bytes().data() + readme + 28, 0xFF, 4);  // 4 GiB on a floppy
  // With the next byte this gives cluster 0x0FF0 = 4,080. Such an entry has no data on the volume
  // and is dropped from the tree, unlike README.TXT, whose first cluster is still good.
  dev->Bytes()[frag + 26] = 0xF0;                           // cluster 0x?F0 past 2,880 sectors
  dev->Bytes()[frag + 27] = 0x0F;
  TreePtr root = Build();
  ASSERT_NE(root, nullptr);
  const auto nodes = NodesByPath(root.get());
  ASSERT_EQ(nodes.count("README.TXT"), 1u);
  // The 4 GiB entry keeps its chain's clusters, its size capped to them, marked damaged.
  CFileNode* file = nodes.find("README.TXT")->second;
  IDataRunList* runs = file->GetProperties()->GetDataRunList();
  ASSERT_NE(runs, nullptr);
  int64_t clusters = 0;
  for (const DataRun& run : runs->GetRuns()) clusters += run.clusterCount;
  EXPECT_GT(clusters, 0);
  EXPECT_EQ(file->GetProperties()->GetSize(), clusters * 512);
  EXPECT_TRUE(file->damaged);
  EXPECT_EQ(nodes.count("FRAG_C.BIN"), 0u);
}

TEST_F(FloppyTest, UnreadableRootLeavesTheRootAlone) {
  const FATBootSector boot(ByteSpan(dev->Bytes()).first(512));
  // Only the root directory's second sector fails, but that is enough to leave the root with no
  // children. The build still returns a tree, so callers can't take a non-null result for a
  // readable root.
  FaultyDev faulty(dev->GetSectorCount(), boot.RootDirSector(0) + 1, 1);
  std::memcpy(faulty.Bytes().data(), dev->Bytes().data(), dev->Bytes().size());
  TreePtr root = Build(nullptr, true, &faulty);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->firstChild, nullptr);
}

TEST_F(FloppyTest, UnreadableSubdirectoryStaysEmpty) {
  const int64_t docs = FindEntry(*dev, "DOCS       ");
  FaultyDev faulty(dev->GetSectorCount(), ClusterByte(Cluster16(*dev, docs)) / 512, 1);
  std::memcpy(faulty.Bytes().data(), dev->Bytes().data(), dev->Bytes().size());
  TreePtr root = Build(nullptr, true, &faulty);
  ASSERT_NE(root, nullptr);
  const auto nodes = NodesByPath(root.get());
  ASSERT_EQ(nodes.count("DOCS"), 1u);
  EXPECT_EQ(nodes.find("DOCS")->second->firstChild, nullptr);
  EXPECT_EQ(nodes.count("README.TXT"), 1u);
}

TEST_F(FloppyTest, SubdirectoryWithoutDotEntriesStaysEmpty) {
  const int64_t docs = FindEntry(*dev, "DOCS       ");
  // This overwrites the dot that opens the folder's first entry. A cluster that does not start
  // with the dot entries may have been reused for other data, so nothing in it is read as entries.
  dev->Bytes()[ClusterByte(Cluster16(*dev, docs))] = 'X';
  TreePtr root = Build();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(NodesByPath(root.get()).find("DOCS")->second->firstChild, nullptr);
}

TEST_F(FloppyTest, WithoutAnyFATFragmentedLiveFilesGetTheirFirstRunStretched) {
  for (int64_t i = 0; i < 4; ++i) dev->Bytes()[fatByte + i] = 0;
  for (int64_t i = 0; i < 4; ++i) dev->Bytes()[fatByte + fatBytes + i] = 0;
  // The FAT signatures are gone, so the boot sector no longer validates.
  EXPECT_EQ(Build(), nullptr);
  // Only the first copy's signature is restored, which is enough for the boot sector to validate
  // again. The options then bar both FATs, so the builder has no chain to follow.
  dev->Bytes()[fatByte] = 0xF0;
  dev->Bytes()[fatByte + 1] = 0xFF;
  dev->Bytes()[fatByte + 2] = 0xFF;
  ScanOptions noFAT;
  noFAT.useFirstFAT = 0;
  noFAT.useSecondFAT = 0;
  TreePtr root(BuildTreeFromBootSector(nullptr, MakeKnownFATPartition(FS_FAT12, 0, noFAT), dev.get(), true));
  ASSERT_NE(root, nullptr);
  const auto nodes = NodesByPath(root.get());
  ASSERT_EQ(nodes.count("Fragmented Video.bin"), 1u);
  IDataRunList* runs = nodes.find("Fragmented Video.bin")->second->GetProperties()->GetDataRunList();
  ASSERT_NE(runs, nullptr);
  EXPECT_EQ(runs->GetRunCount(), 1u);
  // With no chain the size alone tells the length: 5 * 512 + 123 = 2,683 bytes, rounded up to 6
  // clusters and taken as one run from the first cluster.
  EXPECT_EQ(runs->GetRuns().front().clusterCount, (5 * 512 + 123 + 511) / 512);
}

TEST_F(FloppyTest, WithoutShowExistingOnlyDeletedFilesAndFoldersRemain) {
  TreePtr root = Build(nullptr, false);
  ASSERT_NE(root, nullptr);
  for (const auto& [path, node] : NodesByPath(root.get())) {
    SCOPED_TRACE(path);
    const bool deleted = (node->GetProperties()->GetState() & FILE_STATE_DELETED) != 0;
    // A live folder may remain, since it can be the path to a deleted file; a live file may not.
    EXPECT_TRUE(deleted || node->IsDirectory());
  }
  EXPECT_EQ(NodesByPath(root.get()).count("#ELME.TXT"), 1u);
}

TEST_F(FloppyTest, TwoLiveEntriesForOneFolderMakeOneNode) {
  const int64_t readme = FindEntry(*dev, "README  TXT");
  const int64_t docs = FindEntry(*dev, "DOCS       ");
  // The whole 32-byte entry is copied, first cluster included, so two names lead to one folder.
  // Only one node may own the content below it.
  std::memcpy(dev->Bytes().data() + readme, dev->Bytes().data() + docs, 32);
  dev->Bytes()[readme] = 'Z';
  TreePtr root = Build();
  ASSERT_NE(root, nullptr);
  const auto nodes = NodesByPath(root.get());
  // README.TXT's slot comes first in the root, so its copy is the one seen first.
  EXPECT_EQ(nodes.count("ZOCS"), 1u);
  EXPECT_EQ(nodes.count("DOCS"), 0u);
  EXPECT_EQ(nodes.count("ZOCS/2024/NOTES.TXT"), 1u);
}

TEST(BareFAT32, BackupBootSectorServesWhenThePrimaryIsGone) {
  auto dev = LoadImage("fat/bare_fat32.img.gz");
  ASSERT_NE(dev, nullptr);
  // The same damage makes the floppy's build return null, but FAT32 keeps a backup boot sector,
  // and the builder falls back on it.
  dev->Bytes()[510] = 0;
  TreePtr root(
      BuildTreeFromBootSector(nullptr, MakeKnownFATPartition(FS_FAT32, 0, ScanOptions{}), dev.get(), true));
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(NodesByPath(root.get()).count("README.TXT"), 1u);
}

TEST(BareFAT32, RootClusterThatLooksLikeASubdirectoryIsNotRead) {
  auto dev = LoadImage("fat/bare_fat32.img.gz");
  ASSERT_NE(dev, nullptr);
  const FATBootSector boot(ByteSpan(dev->Bytes()).first(512));
  const int64_t root0 = (boot.FirstDataSector(0) + (boot.RootCluster() - 2) * boot.SectorsPerCluster()) * 512;
  const EntryBytes dot = ShortEntry(".          ", 0x10, 5, 0);
  // A FAT root directory has no dot entries, so a root cluster opening with one really belongs to
  // some subdirectory. Its entries must not appear at the top of the volume.
  std::memcpy(dev->Bytes().data() + root0, dot.data(), 32);
  TreePtr root(
      BuildTreeFromBootSector(nullptr, MakeKnownFATPartition(FS_FAT32, 0, ScanOptions{}), dev.get(), true));
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->firstChild, nullptr);
}

// Hand-made directory buffers through the entry parser.
class ParseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FATBuildSetup setup;
    setup.device = &dev;
    setup.fatType = FS_FAT16;
    setup.sectorsPerCluster = 1;
    setup.totalSectors = 1000;
    builder = std::make_unique<FATDirectoryBuilder>(setup);
    root = builder->MakeRoot(0);
  }
  MemoryDev dev{1000};
  std::unique_ptr<FATDirectoryBuilder> builder;
  CFileSystemNode* root = nullptr;
};

TEST_F(ParseTest, ThirdDotEntryAbortsTheDirectory) {
  const auto buffer = Join({ShortEntry(".          ", 0x10, 7, 0), ShortEntry("..         ", 0x10, 0, 0),
                            ShortEntry(".HIDDEN    ", 0x20, 9, 10), ShortEntry("AFTER   TXT", 0x20, 9, 10)});
  // The 7 matches the cluster in the "." entry. A third name beginning with a dot is impossible in
  // a short entry, so the buffer is taken for something other than a directory, and not even
  // AFTER.TXT is added.
  const auto result = builder->ParseEntries(buffer, root, 7, false);
  EXPECT_TRUE(result.abort);
  EXPECT_EQ(root->firstChild, nullptr);
}

TEST_F(ParseTest, UnfinishedLongNameIsReportedForTheCarry) {
  const EntryBytes s = ShortEntry("SUMMAR~1TXT", 0x20, 5, 1);
  auto entries = LongEntriesFor(u"Summary of the first quarter.txt",
                                ShortNameChecksum(FATDirEntry::At(s, 0)->NameBytes()));
  entries.insert(entries.begin(), ShortEntry("FIRST   TXT", 0x20, 9, 10));
  const auto buffer = Join(entries);
  // The 32 characters take three long entries of 13, and the short entry they belong to is left
  // out, as if it lay in the next cluster. The offset is where the unfinished name starts, just
  // after FIRST.TXT's 32 bytes, so a caller can carry it over.
  const auto result = builder->ParseEntries(buffer, root, std::nullopt, false);
  EXPECT_FALSE(result.abort);
  EXPECT_EQ(result.pendingOffset, 32u);
  EXPECT_EQ(NameOf(root->firstChild), "FIRST.TXT");
}

TEST_F(ParseTest, OverlongLongNameRunKeepsTheShortName) {
  const EntryBytes s = ShortEntry("ODD     TXT", 0x20, 5, 1);
  // 60 pieces of 13 characters make 780, far past the 255 a long name may have. The run must not
  // cost the file its entry.
  std::vector<EntryBytes> entries(
      60, LongEntry(1, u"abcdefghijklm", ShortNameChecksum(FATDirEntry::At(s, 0)->NameBytes())));
  entries.push_back(s);
  const auto buffer = Join(entries);
  builder->ParseEntries(buffer, root, std::nullopt, false);
  ASSERT_NE(root->firstChild, nullptr);
  EXPECT_EQ(NameOf(root->firstChild), "ODD.TXT");
}

TEST_F(ParseTest, LiveLabelNamesTheVolumeAndDeletedLabelsDoNot) {
  EntryBytes old = ShortEntry("OLDLABEL   ", 0x08, 0, 0);
  old[0] = 0xE5;
  // The deleted label comes last, so a parser that let the latest label win would fail here.
  // Neither label makes a node.
  const auto buffer = Join({ShortEntry("MY CARD 1  ", 0x08, 0, 0), old});
  builder->ParseEntries(buffer, root, std::nullopt, false);
  ASSERT_NE(root->GetVolumeLabel(), nullptr);
  EXPECT_EQ(Utf16ToUtf8(root->GetVolumeLabel()), "MY CARD 1");
  EXPECT_EQ(root->firstChild, nullptr);
}

TEST_F(FloppyTest, IncludeAndExcludeListsFilterFilesByTheirCatalogueType) {
  const int32_t jpg = 1;
  const int32_t txt = 2;
  FATTypeFilter filter;
  // Unknown extensions give -1, which is on neither list: an include list drops such files, as BIN
  // shows, and an exclude list keeps them.
  filter.lookup = [&](std::u16string_view ext) { return ext == u"JPG" ? jpg : ext == u"TXT" ? txt : -1; };
  const std::vector<int32_t> onlyText = {txt};
  filter.include = &onlyText;
  const auto partition = MakeKnownFATPartition(FS_FAT12, 0, ScanOptions{});
  TreePtr root(BuildTreeFromBootSector(nullptr, partition, dev.get(), true, filter));
  ASSERT_NE(root, nullptr);
  auto nodes = NodesByPath(root.get());
  EXPECT_EQ(nodes.count("README.TXT"), 1u);
  EXPECT_EQ(nodes.count("FRAG_C.BIN"), 0u);
  EXPECT_EQ(nodes.count("DOCS/2024/#ONE.JPG"), 0u);
  EXPECT_EQ(nodes.count("DOCS"), 1u) << "folders are never filtered";
  filter.include = nullptr;
  filter.exclude = &onlyText;
  // This frees the first tree, so the pointers still in `nodes` are stale until the next line
  // refills it.
  root.reset(BuildTreeFromBootSector(nullptr, partition, dev.get(), true, filter));
  nodes = NodesByPath(root.get());
  EXPECT_EQ(nodes.count("README.TXT"), 0u);
  EXPECT_EQ(nodes.count("FRAG_C.BIN"), 1u);
  EXPECT_EQ(nodes.count("DOCS/2024/#ONE.JPG"), 1u);
}

TEST_F(FloppyTest, WithoutALookupTheCatalogueTypesTheFiles) {
  const auto partition = MakeKnownFATPartition(FS_FAT12, 0, ScanOptions{});
  const std::vector<int32_t> none;
  FATTypeFilter filter;
  // A pointer to an empty list differs from a null one: null sets no include rule, while an empty
  // list lets no file through.
  filter.include = &none;
  TreePtr root(BuildTreeFromBootSector(nullptr, partition, dev.get(), true, filter));
  ASSERT_NE(root, nullptr);
  for (const auto& [path, node] : NodesByPath(root.get())) EXPECT_TRUE(node->IsDirectory()) << path;
}

TEST(TidyTree, RemovesEmptyDeletedFoldersAndRepeatedSmallFiles) {
  FATBuildSetup setup;
  MemoryDev dev(100);
  setup.device = &dev;
  setup.fatType = FS_FAT16;
  setup.totalSectors = 100;
  FATDirectoryBuilder builder(setup);
  CFileSystemNode* root = builder.MakeRoot(0);
  EntryBytes gone = ShortEntry("GONE       ", 0x10, 40, 0);
  gone[0] = 0xE5;
  const auto buffer =
      Join({gone, ShortEntry("SAME    TXT", 0x20, 9, 100), ShortEntry("SAME    TXT", 0x20, 9, 100),
            ShortEntry("BIG     BIN", 0x20, 20, 2000), ShortEntry("BIG     BIN", 0x20, 20, 2000)});
  builder.ParseEntries(buffer, root, std::nullopt, false);
  TreePtr tree(builder.TakeRoot());
  TidyTree(tree.get());
  std::vector<std::string> names;
  for (CFileNode* c = tree->firstChild; c != nullptr; c = c->nextSibling) names.push_back(NameOf(c));
  // The deleted folder has no children and goes. The two 100-byte files with equal name and
  // cluster become one, while the 2,000-byte pair stays, so only small repeats are removed.
  EXPECT_EQ(names, (std::vector<std::string>{"SAME.TXT", "BIG.BIN", "BIG.BIN"}));
}

}  // namespace
}  // namespace velmora::test

namespace velmora::test {
namespace {

struct FolderSectorRow {
  const char* name;
  int64_t badSector;  // of tools/make_bad_folder_sector_images.sh's FAT16 card
  // A sector holds 16 entries and each photo takes one: sector 164 also holds the two dot entries,
  // leaving 14, sector 165 holds 16 and sector 476 the last 10, which makes 40 in all.
  int lost;           // photos whose entries that sector holds
};

void PrintTo(const FolderSectorRow& r, std::ostream* os) { *os << r.name; }

class UnreadableFolderSector : public ::testing::TestWithParam<FolderSectorRow> {};

// A device that fails the read of one folder sector: the quick build reads the rest of the
// folder sector by sector, and the folder keeps its name and place.
TEST_P(UnreadableFolderSector, CostsOnlyItsEntries) {
  const FolderSectorRow& row = GetParam();
  auto image = LoadImage("failing/folder_fat16.img.gz");
  ASSERT_NE(image, nullptr);
  FaultyDev dev(image->GetSectorCount(), row.badSector, 1);
  dev.Bytes() = image->Bytes();
  const auto partition = MakeKnownFATPartition(FS_FAT16, 0, ScanOptions{});
  TreePtr root(BuildTreeFromBootSector(nullptr, partition, &dev, true));
  ASSERT_NE(root, nullptr);
  const auto nodes = NodesByPath(root.get());
  ASSERT_EQ(nodes.count("DCIM/100VELMO"), 1u) << "the folder keeps its name and place";
  int photos = 0;
  for (const auto& [path, node] : nodes) {
    if (path.starts_with("DCIM/100VELMO/IMG_")) ++photos;
  }
  EXPECT_EQ(photos, 40 - row.lost);
  // The 2 stands for DCIM and 100VELMO; any further node would mean that entries came back
  // somewhere else.
  EXPECT_EQ(nodes.size(), 2 + static_cast<size_t>(photos)) << "nothing else, no lost folder";
  EXPECT_GT(dev.FailureCount(), 0);
}

// The folder's first cluster is sectors 164 and 165, its second cluster sector 476 and 477.
INSTANTIATE_TEST_SUITE_P(Card, UnreadableFolderSector,
                         ::testing::Values(FolderSectorRow{"FirstSector", 164, 14},
                                           FolderSectorRow{"SecondSector", 165, 16},
                                           FolderSectorRow{"SecondCluster", 476, 10}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora::test
