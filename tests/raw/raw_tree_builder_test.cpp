#include "raw/raw_tree_builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "filetree/file_node.h"
#include "filetree/file_system_node.h"
#include "filetree/utf.h"
#include "raw/is_cluster_used.h"
#include "scan/dir_build_callback.h"
#include "scan/raw_file_info.h"
#include "scan/scan_options.h"
#include "support/recording_callbacks.h"

namespace velmora {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// This text is the catalogue's display name for type 32, so rewording the catalogue entry changes
// the folder name expected here.
constexpr const char* kJpegFolder = "JPEG Graphics file(.jpg.jpeg)";
constexpr const char* kBmpFolder = "Bitmap file(.bmp)";

std::string Name(const CFileNode* node) { return Utf16ToUtf8(node->properties->GetName()); }

std::vector<CFileNode*> Children(const CFileNode* node) {
  // The pointers do not own their nodes and are good only while the tree they came from is alive.
  std::vector<CFileNode*> out;
  for (CFileNode* c = node->firstChild; c != nullptr; c = c->nextSibling) out.push_back(c);
  return out;
}

std::vector<std::string> ChildNames(const CFileNode* node) {
  std::vector<std::string> out;
  for (const CFileNode* c : Children(node)) out.push_back(Name(c));
  return out;
}

// Gives the first child of that name, or null if there is none, so a test that goes on to
// dereference the result relies on the folder being there.
CFileNode* Child(const CFileNode* node, const std::string& name) {
  for (CFileNode* c : Children(node)) {
    if (Name(c) == name) return c;
  }
  return nullptr;
}

// Sets just the fields the tree tests vary and leaves the rest at their defaults. The set takes
// ownership of the record.
void AddRecord(CRawResultSet& set, int64_t start, int32_t type, int64_t length) {
  auto info = std::make_unique<CRawFileInfo>();
  info->startSector = start;
  info->typeId = type;
  info->length = length;
  set.Insert(std::move(info));
}

// `count` JPEG records, one every 4 sectors from sector 100, each 1000 bytes long.
CRawResultSet JpegRecords(int count) {
  CRawResultSet set;
  // 1000 bytes take two sectors of 512, so a step of four keeps the files apart. Record i starts
  // at 100 + 4 * i, which puts the 301st file at sector 1300.
  for (int i = 0; i < count; ++i) AddRecord(set, 100 + 4 * i, 32, 1000);
  return set;
}

class RawTreeBuilderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    options.rawEnabled = 1;
    options.rawTypeIds = {32, 8, 46};
  }

  TreePtr Build(const CRawResultSet& set, IIsClusterUsed* used = nullptr,
                IDIRBuildCallback* callback = nullptr, bool threaded = false) {
    auto it = set.MakeIterator();
    CRawTreeBuilder builder(options);
    CFileSystemNode* root = builder.Build(&it, used, callback, threaded);
    if (root != nullptr) {
      EXPECT_TRUE(builder.IsRootCreated());
      EXPECT_TRUE(builder.IsFinished());
      EXPECT_TRUE(builder.IsDone());
    }
    return TreePtr(root);
  }

  ScanOptions options;  // what the builder is made with
};

TEST_F(RawTreeBuilderTest, NoBranchWhenRawIsOff) {
  options.rawEnabled = 0;
  EXPECT_EQ(Build(JpegRecords(3)), nullptr);
}

TEST_F(RawTreeBuilderTest, RootIsTheRawFilesVolume) {
  TreePtr root = Build(JpegRecords(1));
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(Name(root.get()), "Raw Files");
  // "Raw Files" has nine characters, so the stored length counts one beyond the visible text.
  EXPECT_EQ(root->properties->GetNameLength(), 10);
  EXPECT_EQ(root->properties->GetAttributes(), ATTR_DIRECTORY);
  EXPECT_EQ(root->properties->GetState(), FILE_STATE_RAW);
  EXPECT_EQ(root->properties->GetSize(), 0);
  // Start -1 with length 0 marks a node that occupies no sectors.
  EXPECT_EQ(*root->properties->GetDataRunList()->First(), (DataRun{-1, 0}));
  EXPECT_EQ(root->GetFileSystemType(), 6);
  // Both outputs begin with values that would fail the checks, which proves the call wrote them.
  uint64_t start = 99;
  int32_t perCluster = 0;
  ASSERT_TRUE(root->GetVolumeLocation(&start, &perCluster));
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(perCluster, 1);

  ASSERT_THAT(ChildNames(root.get()), ElementsAre(kJpegFolder));
  CFileNode* folder = root->firstChild;
  EXPECT_EQ(folder->properties->GetAttributes(), ATTR_DIRECTORY);
  EXPECT_EQ(folder->properties->GetState(), FILE_STATE_RAW);
  ASSERT_THAT(ChildNames(folder), ElementsAre("FILE001.JPG"));
  IFileProperties* file = folder->firstChild->properties;
  EXPECT_EQ(file->GetAttributes(), ATTR_ARCHIVE);
  EXPECT_EQ(file->GetState(), 0);
  EXPECT_EQ(file->GetSize(), 1000);
  // 1000 bytes round up to two sectors, and with one sector per cluster the run {100, 2} counts in
  // sectors.
  EXPECT_EQ(*file->GetDataRunList()->First(), (DataRun{100, 2}));
  uint64_t fileStart = 0;
  EXPECT_TRUE(folder->firstChild->GetVolumeLocation(&fileStart, &perCluster));
  EXPECT_EQ(folder->firstChild->GetFileSystemType(), 6);
}

// How a type folder of `count` files is laid out: its children newest first, and how many
// files each subfolder holds.
struct GroupingCase {
  const char* name;
  int count;
  std::vector<std::string> children;  // names, newest first
  // Matched with children by index. It stays empty when the files lie directly in the type folder.
  std::vector<size_t> sizes;          // files in each child that is a subfolder
};

class Grouping : public RawTreeBuilderTest, public ::testing::WithParamInterface<GroupingCase> {};

TEST_P(Grouping, FoldersOfThreeHundred) {
  const GroupingCase& c = GetParam();
  TreePtr root = Build(JpegRecords(c.count));
  ASSERT_NE(root, nullptr);
  ASSERT_THAT(ChildNames(root.get()), ElementsAre(kJpegFolder));
  const CFileNode* folder = root->firstChild;
  ASSERT_THAT(ChildNames(folder), ElementsAreArray(c.children));
  const auto subfolders = Children(folder);
  // Indexing is in range because the fatal name check above has already fixed the number of
  // children.
  for (size_t i = 0; i < c.sizes.size(); ++i) {
    SCOPED_TRACE(c.children[i]);
    EXPECT_TRUE(subfolders[i]->IsDirectory());
    EXPECT_EQ(subfolders[i]->properties->GetState(), FILE_STATE_RAW);
    EXPECT_EQ(Children(subfolders[i]).size(), c.sizes[i]);
  }
}

// Three files stay directly in the type folder, while 300 already move into "1-300". What is left
// after the full groups gets a folder named by its real range: 650 = 300 + 300 + 50 gives
// "601-650", and 301 leaves "301-301" with a single file. Exactly 300 or 600 must not add an empty
// folder.
INSTANTIATE_TEST_SUITE_P(
    Counts, Grouping,
    ::testing::Values(GroupingCase{"One", 1, {"FILE001.JPG"}, {}},
                      GroupingCase{"Three", 3, {"FILE003.JPG", "FILE002.JPG", "FILE001.JPG"}, {}},
                      GroupingCase{"Exactly300", 300, {"1-300"}, {300}},
                      GroupingCase{"301", 301, {"301-301", "1-300"}, {1, 300}},
                      GroupingCase{"600", 600, {"301-600", "1-300"}, {300, 300}},
                      GroupingCase{"601", 601, {"601-601", "301-600", "1-300"}, {1, 300, 300}},
                      GroupingCase{"650", 650, {"601-650", "301-600", "1-300"}, {50, 300, 300}},
                      GroupingCase{"1201",
                                   1201,
                                   {"1201-1201", "901-1200", "601-900", "301-600", "1-300"},
                                   {1, 300, 300, 300, 300}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RawTreeBuilderTest, FilesAreNumberedInDeviceOrderNewestFirst) {
  TreePtr root = Build(JpegRecords(650));
  const CFileNode* folder = root->firstChild;
  const CFileNode* second = Child(folder, "301-600");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(Name(second->firstChild), "FILE600.JPG");
  EXPECT_EQ(Name(second->lastChild), "FILE301.JPG");
  // File 301 is the record with index 300, so it starts at 100 + 4 * 300 = 1300. As the lowest
  // number of its group it stands last.
  EXPECT_EQ(second->lastChild->properties->GetDataRunList()->First()->startCluster, 100 + 4 * 300);
  const CFileNode* first = Child(folder, "1-300");
  EXPECT_EQ(Name(first->lastChild), "FILE001.JPG");
  EXPECT_EQ(first->lastChild->properties->GetDataRunList()->First()->startCluster, 100);
  EXPECT_EQ(Name(Child(folder, "601-650")->firstChild), "FILE650.JPG");
}

TEST_F(RawTreeBuilderTest, LongNumbersKeepAllDigits) {
  TreePtr root = Build(JpegRecords(1000));
  const CFileNode* newest = root->firstChild->firstChild;
  EXPECT_EQ(Name(newest), "901-1000");
  // Numbers are filled with zeros to three digits but not cut to three, so the thousandth file
  // needs a fourth digit.
  EXPECT_EQ(Name(newest->firstChild), "FILE1000.JPG");
}

TEST_F(RawTreeBuilderTest, OnlySelectedCatalogueTypesWithALengthAreListed) {
  options.rawTypeIds = {32, 38, 8};
  CRawResultSet set;
  AddRecord(set, 10, 32, 100);
  AddRecord(set, 11, 46, 100);  // PNG: not selected
  AddRecord(set, 12, 38, 100);  // selected, but not a catalogue type
  AddRecord(set, 13, 8, 0);     // no length
  AddRecord(set, 14, 8, 600);
  AddRecord(set, 15, 91, 100);  // outside the type numbers
  AddRecord(set, 16, -1, 100);
  TreePtr root = Build(set);
  ASSERT_THAT(ChildNames(root.get()), ElementsAre(kBmpFolder, kJpegFolder));
  EXPECT_THAT(ChildNames(Child(root.get(), kBmpFolder)), ElementsAre("FILE001.BMP"));
  EXPECT_EQ(Child(root.get(), kBmpFolder)->firstChild->properties->GetDataRunList()->First()->startCluster,
            14);
  EXPECT_THAT(ChildNames(Child(root.get(), kJpegFolder)), ElementsAre("FILE001.JPG"));
}

TEST_F(RawTreeBuilderTest, TypeFolderKeepsItsPlaceWhenItIsGrouped) {
  CRawResultSet set;
  AddRecord(set, 1, 32, 512);
  AddRecord(set, 2, 8, 512);
  AddRecord(set, 3, 46, 512);
  // With the record at sector 1 this makes 300 JPEG files, so the grouping happens after the two
  // other type folders already exist.
  for (int i = 0; i < 299; ++i) AddRecord(set, 10 + i, 32, 512);  // the JPEG folder fills up last
  TreePtr root = Build(set);
  EXPECT_THAT(ChildNames(root.get()),
              ElementsAre("Portable Network Graphic file(.png)", kBmpFolder, kJpegFolder));
  // Checks the parent's tail link as well as the sibling chain, since the two could disagree after
  // the regrouping.
  EXPECT_EQ(root->lastChild, Child(root.get(), kJpegFolder));
  EXPECT_THAT(ChildNames(root->lastChild), ElementsAre("1-300"));
  for (const CFileNode* c : Children(root.get())) EXPECT_EQ(c->parent, root.get());
}

class UsedBelow : public IIsClusterUsed {
 public:
  UsedBelow(int64_t dataStart, std::set<int64_t> used) : dataStart_(dataStart), used_(std::move(used)) {}
  // A sector counts as used when it lies before the data area or is listed, so 99 is used with a
  // data start of 100 even if the list is empty.
  bool IsClusterUsed(int64_t sector) override { return sector < dataStart_ || used_.count(sector) != 0; }

 private:
  int64_t dataStart_;
  std::set<int64_t> used_;
};

TEST_F(RawTreeBuilderTest, StartsInUsedClustersAreLeftOut) {
  CRawResultSet set;
  for (int64_t s : {5, 50, 120, 130, 140}) AddRecord(set, s, 32, 700);
  UsedBelow used(100, {130});
  test::RecordingBuildCallback callback;
  TreePtr root = Build(set, &used, &callback);
  const CFileNode* folder = root->firstChild;
  ASSERT_THAT(ChildNames(folder), ElementsAre("FILE002.JPG", "FILE001.JPG"));
  EXPECT_EQ(folder->lastChild->properties->GetDataRunList()->First()->startCluster, 120);
  EXPECT_EQ(folder->firstChild->properties->GetDataRunList()->First()->startCluster, 140);
  EXPECT_EQ(callback.stepTotal, 2);
  EXPECT_EQ(callback.stepText, L"Dispose RAW files...");
}

TEST_F(RawTreeBuilderTest, ProgressCountsEveryUnusedRecordAndAdvancesPerFile) {
  CRawResultSet set = JpegRecords(5);
  AddRecord(set, 1, 46, 0);  // counted for the range, never added
  test::RecordingBuildCallback callback;
  TreePtr root = Build(set, nullptr, &callback);
  EXPECT_EQ(callback.stepTotal, 6);
  EXPECT_EQ(callback.advanced, 5);
  EXPECT_EQ(callback.polls, 6);
  EXPECT_EQ(callback.endSteps, 1);
}

TEST_F(RawTreeBuilderTest, CancelKeepsTheFilesBuiltAndStillNamesTheLastFolder) {
  CRawResultSet set = JpegRecords(650);
  test::RecordingBuildCallback callback;
  callback.stopAtAdvanced = 450;
  TreePtr root = Build(set, nullptr, &callback);
  ASSERT_NE(root, nullptr);
  const CFileNode* folder = root->firstChild;
  ASSERT_THAT(ChildNames(folder), ElementsAre("301-450", "1-300"));
  EXPECT_EQ(Children(folder->firstChild).size(), 150u);
  EXPECT_EQ(callback.endSteps, 1);
}

TEST_F(RawTreeBuilderTest, ThreadedBuildGivesTheSameTree) {
  CRawResultSet set = JpegRecords(320);
  AddRecord(set, 5, 8, 3000);
  TreePtr plain = Build(set);
  test::RecordingBuildCallback callback;
  TreePtr threaded = Build(set, nullptr, &callback, true);
  ASSERT_NE(threaded, nullptr);
  EXPECT_EQ(ChildNames(threaded.get()), ChildNames(plain.get()));
  EXPECT_EQ(ChildNames(Child(threaded.get(), kJpegFolder)), ChildNames(Child(plain.get(), kJpegFolder)));
  EXPECT_EQ(callback.advanced, 321);
}

TEST_F(RawTreeBuilderTest, EmptySetGivesABareRoot) {
  CRawResultSet set;
  TreePtr root = Build(set);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->firstChild, nullptr);
}

}  // namespace
}  // namespace velmora
