// The scan-and-build flow with stand-in controllers: which found partitions are opened for the
// selected volume or disk, the carved-files fallback, pruning, --lost, and a cancelled build.
#include "app/scan_and_build_flow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/file_selection.h"
#include "app/name_matcher.h"
#include "app/prune_to_known_types.h"
#include "filetree/file_flags.h"
#include "filetree/file_system_node.h"
#include "filetree/my_file_properties.h"
#include "filetree/utf.h"
#include "raw/raw_type_catalogue.h"
#include "scan/dir_build_callback.h"
#include "scan/scan_context.h"
#include "storage/tables/file_system_type.h"
#include "support/memory_dev.h"

namespace velmora {
namespace {

using test::MemoryDev;

// Start and size are in sectors, and the type is one of the FS_ values that the listed volumes use
// as well.
struct CandidateSpec {
  int32_t type;
  uint64_t start;
  uint64_t sectors;
  bool selected = true;  // a high score, so the framework pre-selects it when it does not overlap
};

// The parent takes the new node and the node takes its properties, so the returned pointer is just
// for further setup and lasts as long as the tree.
CFileNode* AddNode(CFileNode* parent, const std::u16string& name, uint16_t attributes, int64_t size = 10) {
  auto* node = new CFileNode();
  auto* p = new CMyFileProperties(name, attributes);
  p->SetSize(size);
  node->SetProperties(p);
  parent->AppendChild(node);
  return node;
}

// A controller that "finds" the candidates it is given and builds, for each, a volume root
// named after the candidate's start holding the files it is told to.
class StandInController : public IFileSystemSearchController {
 public:
  // `built` receives the start of every partition whose tree it builds; it outlives the
  // controller, which the flow deletes before it returns.
  StandInController(std::vector<CandidateSpec> candidates, std::vector<std::u16string> files,
                    std::vector<uint64_t>* built)
      : candidates_(std::move(candidates)), files_(std::move(files)), built_(built) {}
  // The search itself does nothing, because the result is fixed in advance. The partitions first
  // appear when the flow asks for them after the scan.
  void SetDevice(IStorageDev*) override {}
  void SetChunkSize(int32_t) override {}
  void BeginSearch() override {}
  bool SearchChunk(uint64_t, uint64_t, SearchStatistics*) override { return true; }
  void GetFoundPartitions(SearchedPartitionList& list) override {
    for (const auto& c : candidates_) {
      auto info = std::make_unique<CSearchedPartitionInfo>();
      info->fileSystemType = c.type;
      info->startSector = info->foundStartSector = c.start;
      info->sectorCount = c.sectors;
      // The framework decides on pre-selection from the score, so the flag is turned into one: 100
      // matches and a bonus point, or zero for both.
      info->recordMatchCount = c.selected ? 100 : 0;
      info->bonusPoints = c.selected ? 1 : 0;
      list.push_back(std::move(info));
    }
  }
  void SetResultSink(CRawResultSet*) override {}
  int32_t GetSearchKind() override { return SEARCH_KIND_FAT; }
  CFileNode* BuildDirectoryTree(CSearchedPartitionInfo* partition, IStorageDev*, int32_t ordinal,
                                const std::vector<int32_t>*, const std::vector<int32_t>*,
                                IDIRBuildCallback*) override {
    // Recording the start here shows which partitions the flow chose to open, as distinct from
    // those it was merely offered.
    built_->push_back(partition->startSector);
    auto* root = new CFileSystemNode();
    // The ordinal counts from 0 and the name from 1, so the first tree is "1 FAT32". The text is
    // fixed and does not follow the partition's type.
    root->SetProperties(
        new CMyFileProperties(Utf8ToUtf16(std::to_string(ordinal + 1) + " FAT32"), ATTR_DIRECTORY));
    root->SetFileSystemType(partition->fileSystemType);
    CFileNode* folder = AddNode(root, u"DCIM", ATTR_DIRECTORY, 0);
    // The files lie one level down, in DCIM, so a test reaches them through root, volume and
    // folder.
    for (const auto& name : files_) AddNode(folder, name, ATTR_ARCHIVE);
    return root;
  }
  // Relies on the FAT types having consecutive values; a type outside that range is not this
  // controller's to build.
  bool HandlesFileSystem(int32_t type) override { return type >= FS_FAT12 && type <= FS_FAT32; }

 private:
  std::vector<CandidateSpec> candidates_;
  std::vector<std::u16string> files_;
  std::vector<uint64_t>* built_;
};

class StopAfterStart : public IDIRBuildCallback {
 public:
  int32_t BeginStep(const wchar_t*, int32_t) override { return -1; }
  int32_t Advance(int32_t) override { return -1; }
  int32_t SetPosition(int32_t) override { return -1; }
  int32_t EndStep() override { return -1; }
  int32_t Poll() override { return -1; }
  int32_t IsStopRequested() override { return 1; }
};

class Progress : public IScanFlowProgress {
 public:
  explicit Progress(IDIRBuildCallback* build) : build_(build) {}
  IIntelligentSearchCallback* ScanCallback() override { return nullptr; }
  IDIRBuildCallback* BuildCallback() override { return build_; }

 private:
  IDIRBuildCallback* build_;
};

class FlowTest : public ::testing::Test {
 protected:
  void SetUp() override { options_.rawTypeIds = RawTypeCatalogue::Instance().AllTypeIds(); }

  // Runs the flow with one stand-in controller; `built` receives the starts it built.
  ScanAndBuildResult Run(IStorageDev& device, std::vector<VolumeEntry> volumes,
                         std::vector<CandidateSpec> found, std::vector<uint64_t>* built = nullptr,
                         bool prune = false, bool unmatched = false,
                         std::vector<std::u16string> files = {u"a.jpg"},
                         IScanFlowProgress* progress = nullptr) {
    std::vector<uint64_t> ignored;
    if (built) built->clear();
    ControllerList controllers;
    controllers.push_back(
        std::make_unique<StandInController>(std::move(found), std::move(files), built ? built : &ignored));
    ScanAndBuildRequest request{&device, std::move(volumes), prune, unmatched};
    ScanContext context(options_);
    return BuildRootFileNode(context, request, std::move(controllers), progress);
  }

  // Lists direct children in sibling order. A null node gives an empty list, so a test that needs
  // to know that a root exists asserts it separately.
  static std::vector<std::string> ChildNames(CFileNode* node) {
    std::vector<std::string> names;
    for (CFileNode* c = node ? node->firstChild : nullptr; c; c = c->nextSibling) {
      names.push_back(Utf16ToUtf8(c->GetProperties()->GetName()));
    }
    return names;
  }

  ScanOptions options_;
};

struct MatchCase {
  const char* name;
  CandidateSpec candidate;
  bool opened;
};

// Makes a failing case print its name instead of the raw bytes of the struct.
void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }

// The selected disk lists one FAT32 volume at 2048 of 100000 sectors.
const MatchCase kDiskCases[] = {
    {"SameStartAndSize", {FS_FAT32, 2048, 100000}, true}, {"Bigger128", {FS_FAT32, 2048, 100128}, true},
    {"Smaller128", {FS_FAT32, 2048, 99872}, true},        {"Bigger129", {FS_FAT32, 2048, 100129}, false},
    {"OtherStart", {FS_FAT32, 2049, 100000}, false},      {"OtherType", {FS_FAT16, 2048, 100000}, false},
};

class DiskMatchTest : public FlowTest, public ::testing::WithParamInterface<MatchCase> {};

// Type and start must be equal, while the size may differ by up to 128 sectors either way: 100128
// and 99872 are each 128 away from 100000 and match, and 100129 is 129 away and does not.
TEST_P(DiskMatchTest, OpensOnlyPartitionsThatMatchAListedVolume) {
  MemoryDev disk(120000, DEV_DISK);
  std::vector<uint64_t> built;
  const auto result = Run(disk, {{FS_FAT32, 2048, 100000}}, {GetParam().candidate}, &built);
  ASSERT_TRUE(result.root);
  if (GetParam().opened) {
    EXPECT_EQ(built, std::vector<uint64_t>{2048});
    EXPECT_EQ(ChildNames(result.root.get()), std::vector<std::string>{"1 FAT32"});
  } else {
    // Nothing matches: the carved files alone, an empty "Raw Files" folder with carving on.
    EXPECT_TRUE(built.empty());
    EXPECT_EQ(ChildNames(result.root.get()), std::vector<std::string>{"Raw Files"});
    // The first child is the "Raw Files" folder itself, which is shown even when carving found
    // nothing to put in it.
    EXPECT_TRUE(ChildNames(result.root->firstChild).empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Candidates, DiskMatchTest, ::testing::ValuesIn(kDiskCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FlowTest, ASelectedVolumeMatchesAPartitionStartingAtItsFirstSector) {
  MemoryDev volume(50000, DEV_PARTITION);
  std::vector<uint64_t> built;
  // Sectors count from the start of the selected volume, so its entry starts at 0. The candidate
  // at 8 is passed over, and the other two both match, 50128 being within 128 sectors of 50000,
  // yet a single tree is built.
  const auto result = Run(volume, {{FS_FAT32, 0, 50000}},
                          {{FS_FAT32, 8, 50000}, {FS_FAT32, 0, 50128}, {FS_FAT32, 0, 50000}}, &built);
  // The first match in ranked order, and only one.
  ASSERT_EQ(built.size(), 1u);
  EXPECT_EQ(built[0], 0u);
  EXPECT_EQ(ChildNames(result.root.get()).size(), 1u);
}

TEST_F(FlowTest, WithCarvingOffAndNothingMatchedTheRootStaysEmpty) {
  options_.rawEnabled = 0;
  options_.rawOnly = 1;
  ScanContext context(options_);
  EXPECT_TRUE(MakeScanControllers(context).empty());
  MemoryDev disk(10000, DEV_DISK);
  ScanAndBuildRequest request{&disk, {}, false, false};
  const auto result = BuildRootFileNode(context, request, {}, nullptr);
  ASSERT_TRUE(result.root);
  EXPECT_EQ(result.root->firstChild, nullptr);
}

TEST_F(FlowTest, LostBuildsPreselectedPartitionsThatOverlapListedVolumes) {
  MemoryDev disk(120000, DEV_DISK);
  std::vector<uint64_t> built;
  // The disk lists a volume inside the candidate's space, which the candidate does not match.
  const std::vector<VolumeEntry> listed = {{FS_NTFS, 90000, 5000}};
  Run(disk, listed, {{FS_FAT32, 2048, 100000}}, &built, false, false);
  EXPECT_TRUE(built.empty());
  const auto result = Run(disk, listed, {{FS_FAT32, 2048, 100000}}, &built, false, true);
  EXPECT_EQ(built, std::vector<uint64_t>{2048});
  EXPECT_EQ(result.rebuiltUnlisted, 1);
  // A candidate the framework did not pre-select stays closed even then.
  Run(disk, listed, {{FS_FAT32, 2048, 100000, false}}, &built, false, true);
  EXPECT_TRUE(built.empty());
}

struct UnlistedCase {
  const char* name;
  CandidateSpec candidate;
  bool built;  // without --lost
};

void PrintTo(const UnlistedCase& c, std::ostream* os) { *os << c.name; }

// The disk lists volumes at 2048 (40000 sectors) and 60000 (20000 sectors); the rest of it
// is space no listed volume covers (a deleted partition, a lost logical one).
const UnlistedCase kUnlistedCases[] = {
    {"BetweenTheListed", {FS_FAT32, 42048, 16000}, true},
    {"AfterTheListed", {FS_FAT16, 80000, 30000}, true},
    {"TouchingBothEnds", {FS_FAT32, 42048, 17952}, true},
    {"OverlapsTheFirstByOneSector", {FS_FAT32, 42047, 16000}, false},
    {"OverlapsTheSecond", {FS_FAT32, 50000, 10001}, false},
    {"InsideTheSecond", {FS_FAT16, 61000, 1000}, false},
    {"NotPreselected", {FS_FAT32, 80000, 30000, false}, false},
};

class UnlistedSpaceTest : public FlowTest, public ::testing::WithParamInterface<UnlistedCase> {};

TEST_P(UnlistedSpaceTest, AVolumeWhereTheTableListsNothingIsBuiltAndMarkedFound) {
  MemoryDev disk(120000, DEV_DISK);
  std::vector<uint64_t> built;
  const std::vector<VolumeEntry> listed = {{FS_FAT32, 2048, 40000}, {FS_NTFS, 60000, 20000}};
  const auto result = Run(disk, listed, {GetParam().candidate}, &built);
  ASSERT_TRUE(result.root);
  if (!GetParam().built) {
    EXPECT_TRUE(built.empty());
    EXPECT_EQ(result.rebuiltUnlisted, 0);
    return;
  }
  EXPECT_EQ(built, std::vector<uint64_t>{GetParam().candidate.start});
  EXPECT_EQ(result.rebuiltUnlisted, 1);
  EXPECT_EQ(result.rebuiltWithoutTable, 0);
  ASSERT_NE(result.root->firstChild, nullptr);
  ASSERT_TRUE(result.root->firstChild->IsFileSystemNode());
  EXPECT_TRUE(static_cast<CFileSystemNode*>(result.root->firstChild)->found);
}

INSTANTIATE_TEST_SUITE_P(Candidates, UnlistedSpaceTest, ::testing::ValuesIn(kUnlistedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FlowTest, AListedVolumeIsNotMarkedFound) {
  MemoryDev disk(120000, DEV_DISK);
  const auto result = Run(disk, {{FS_FAT32, 2048, 100000}}, {{FS_FAT32, 2048, 100000}});
  ASSERT_NE(result.root->firstChild, nullptr);
  ASSERT_TRUE(result.root->firstChild->IsFileSystemNode());
  EXPECT_FALSE(static_cast<CFileSystemNode*>(result.root->firstChild)->found);
  EXPECT_EQ(result.rebuiltUnlisted, 0);
}

// A source that lists no volume at all (no partition table, no file system at sector 0)
// has nothing to match: what the scan found and pre-selected is rebuilt without --lost, and
// the result says so.
TEST_F(FlowTest, ASourceWithoutListedVolumesRebuildsThePreselectedPartitions) {
  MemoryDev disk(120000, DEV_DISK);
  std::vector<uint64_t> built;
  const auto result = Run(disk, {}, {{FS_FAT32, 2048, 100000}}, &built, false, false);
  EXPECT_EQ(built, std::vector<uint64_t>{2048});
  EXPECT_EQ(result.rebuiltWithoutTable, 1);
  // An empty volume list does not open everything: a candidate without a score stays closed here
  // too.
  Run(disk, {}, {{FS_FAT32, 2048, 100000, false}}, &built, false, false);
  EXPECT_TRUE(built.empty());
  // A tree is built in this run as well, but through a match with a listed volume, so the figure
  // stays 0.
  const auto listed = Run(disk, {{FS_FAT32, 2048, 100000}}, {{FS_FAT32, 2048, 100000}}, &built, false, false);
  EXPECT_EQ(listed.rebuiltWithoutTable, 0);
}

TEST_F(FlowTest, PruningKeepsSelectedTypesAndDropsTreesLeftEmpty) {
  MemoryDev disk(120000, DEV_DISK);
  options_.rawTypeIds = {32, 46};  // JPG and PNG
  const auto kept = Run(disk, {{FS_FAT32, 2048, 100000}}, {{FS_FAT32, 2048, 100000}}, nullptr, true, false,
                        {u"a.JPG", u"b.txt", u"noextension", u"c.png", u"d.mp3"});
  ASSERT_EQ(ChildNames(kept.root.get()).size(), 1u);
  EXPECT_EQ(ChildNames(kept.root->firstChild->firstChild), (std::vector<std::string>{"a.JPG", "c.png"}));

  const auto dropped = Run(disk, {{FS_FAT32, 2048, 100000}}, {{FS_FAT32, 2048, 100000}}, nullptr, true, false,
                           {u"b.txt", u"d.mp3"});
  EXPECT_TRUE(ChildNames(dropped.root.get()).empty());
  // Without pruning the same tree is kept whole.
  const auto whole = Run(disk, {{FS_FAT32, 2048, 100000}}, {{FS_FAT32, 2048, 100000}}, nullptr, false, false,
                         {u"b.txt", u"d.mp3"});
  EXPECT_EQ(ChildNames(whole.root->firstChild->firstChild).size(), 2u);
}

TEST_F(FlowTest, ACancelledBuildDiscardsEveryTree) {
  MemoryDev disk(120000, DEV_DISK);
  StopAfterStart stop;
  Progress progress(&stop);
  const auto result = Run(disk, {{FS_FAT32, 2048, 100000}}, {{FS_FAT32, 2048, 100000}}, nullptr, false, false,
                          {u"a.jpg"}, &progress);
  // A cancel gives a null root, while a scan that found nothing gives an empty one. Callers have
  // to check for the cancel before they use the tree.
  EXPECT_TRUE(result.buildCancelled);
  EXPECT_FALSE(result.root);
}

// A "?" stands for exactly one character: in IMG_0001 it takes the third 0, while IMG_001 has no
// character left for it. The last row is the exception, where "ab?" turns into "ab*" and so
// matches the three letters of "zzz".
TEST(NameMatcherTest, FollowsTheFileSearchWildcardRules) {
  struct Case {
    const char16_t* mask;
    const char16_t* name;
    bool matches;
  };
  const Case cases[] = {
      {u"abc", u"xabcx.txt", true},  // no "*": matches anywhere
      {u"*.JPG", u"a.jpg", true},    // case ignored
      {u"*.jpg", u"a.jpeg", false},
      {u"IMG_00?1.jpg", u"IMG_0001.JPG", true},
      {u"IMG_00?1.jpg", u"IMG_001.JPG", false},
      {u"a.b", u"axb", false},       // the dot is a dot
      {u"(x)+", u"(x)+.txt", true},  // regex characters are literal
      {u"**?*", u"anything", true},  // runs fold into one "*"
      {u"", u"whatever", true},
      {u"ab?", u"abzzz", true},  // a final "?" in a text without a dot becomes "*"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.mask) + " ~ " + Utf16ToUtf8(c.name));
    EXPECT_EQ(NameMatcher(c.mask, false).Matches(c.name), c.matches);
  }
  // The second argument turns case sensitivity on, so the pair that matched in the table no longer
  // does.
  EXPECT_FALSE(NameMatcher(u"*.JPG", true).Matches(u"a.jpg"));
  // A slash can't occur in a file name, so such a text is refused before a matcher is made from
  // it.
  EXPECT_FALSE(NameMatcher::IsValidText(u"a/b"));
  EXPECT_TRUE(NameMatcher::IsValidText(u"*.jpg"));
}

// Three files in one folder, each differing from the others in state or extension, so that the two
// conditions can be told apart by which file gets checked.
TEST(FileSelectionTest, DeletedOnlyAndMasksCheckFilesAndTheirFolders) {
  auto* root = new CFileSystemNode();
  TreePtr owner(root);
  root->SetProperties(new CMyFileProperties(u"Root", ATTR_DIRECTORY));
  auto* volume = new CFileSystemNode();
  volume->SetProperties(new CMyFileProperties(u"1 FAT32", ATTR_DIRECTORY));
  volume->SetFileSystemType(FS_FAT32);
  root->AppendChild(volume);
  CFileNode* dir = AddNode(volume, u"DCIM", ATTR_DIRECTORY, 0);
  CFileNode* live = AddNode(dir, u"a.jpg", ATTR_ARCHIVE, 100);
  CFileNode* gone = AddNode(dir, u"#b.jpg", ATTR_ARCHIVE, 200);
  // The state is set through the concrete class. The cast is valid because AddNode gives its nodes
  // CMyFileProperties.
  static_cast<CMyFileProperties*>(gone->GetProperties())->SetState(FILE_STATE_DELETED);
  CFileNode* text = AddNode(dir, u"#c.txt", ATTR_ARCHIVE, 300);
  static_cast<CMyFileProperties*>(text->GetProperties())->SetState(FILE_STATE_DELETED);

  // Both conditions must hold. a.jpg fits the mask but is not deleted, #c.txt is deleted but does
  // not fit, and just #b.jpg with its 200 bytes passes both.
  FileSelection deleted;
  deleted.deletedOnly = true;
  deleted.names.emplace_back(u"*.jpg", false);
  EXPECT_EQ(ApplyFileSelection(root, deleted), 1u);
  EXPECT_EQ(live->GetProperties()->GetCheckState(), CHECK_NONE);
  EXPECT_EQ(gone->GetProperties()->GetCheckState(), CHECK_FULL);
  EXPECT_EQ(text->GetProperties()->GetCheckState(), CHECK_NONE);
  // One of the three files is checked, so the folder above them is partly checked. The state of
  // folders follows from their files.
  EXPECT_EQ(dir->GetProperties()->GetCheckState(), CHECK_PARTIAL);
  CheckCounters counters;
  volume->GetCheckCounters(&counters);
  EXPECT_EQ(counters.checkedFileCount, 1u);
  EXPECT_EQ(counters.checkedBytes, 200u);

  // A selection without conditions takes all files. The result, 3, includes #b.jpg, which was
  // checked already, so it is the number selected and not the number changed.
  EXPECT_EQ(ApplyFileSelection(root, FileSelection{}), 3u);
  EXPECT_EQ(dir->GetProperties()->GetCheckState(), CHECK_FULL);
  root->GetCheckCounters(&counters);
  // 100 + 200 + 300 = 600, read at the root this time, so the counters are carried up past the
  // volume.
  EXPECT_EQ(counters.checkedBytes, 600u);
}

}  // namespace
}  // namespace velmora
