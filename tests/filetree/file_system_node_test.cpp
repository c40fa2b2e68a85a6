/*
 * Tests the volume root node: check states that spread down and up the tree, the counters of
 * checked files, the refresh of folder states, and the root's view data, label and node marks. The
 * fixture builds a small tree, recounts the totals once and then drives ApplyCheckState, reading
 * back both node states and counters. Folder states are derived from the direct children, while
 * the counters cover files only. Tests that set states directly on the properties bypass the
 * counters on purpose.
 */
#include "filetree/file_system_node.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "filetree/tree_builder.h"

namespace velmora {
namespace {

using test::AddFile;
using test::AddFolder;
using test::PropsOf;

uint8_t StateOf(CFileNode* node) { return node->GetProperties()->GetCheckState(); }

// root (NTFS)
//   A/            folder, reports a size that must never be counted
//     a1  100
//     a2  200 compressed
//     a3  300 encrypted
//     sub/
//       s1 10
//     empty/
//   r1   50
class CheckStateTest : public ::testing::Test {
 protected:
  // GoogleTest makes a new fixture for each test, so the tests start from an unchecked tree. The
  // recount comes last because the totals have to include the files added before it.
  void SetUp() override {
    root_ = test::MakeRoot(u"1 NTFS", 3);
    tree_.reset(root_);
    a_ = AddFolder(root_, u"A");
    // If folder sizes were counted, the total would be 4756 instead of 660.
    PropsOf(a_)->SetSize(4096);
    a1_ = AddFile(a_, u"a1", 100);
    a2_ = AddFile(a_, u"a2", 200, ATTR_COMPRESSED);
    a3_ = AddFile(a_, u"a3", 300, ATTR_ENCRYPTED);
    sub_ = AddFolder(a_, u"sub");
    s1_ = AddFile(sub_, u"s1", 10);
    empty_ = AddFolder(a_, u"empty");
    r1_ = AddFile(root_, u"r1", 50);
    root_->RecountCheckCounters();
  }

  CheckCounters Counters() {
    CheckCounters c;
    EXPECT_TRUE(root_->GetCheckCounters(&c));
    return c;
  }

  // ASSERT_TRUE in a helper leaves only the helper, so after a failed toggle the calling test
  // still runs on.
  void Toggle(CFileNode* node) { ASSERT_TRUE(root_->ApplyCheckState(node, false, CHECK_TOGGLE)); }

  // tree_ holds the whole tree; root_ and the pointers below are plain references into it and must
  // not be deleted.
  TreePtr tree_;
  CFileSystemNode* root_ = nullptr;
  CFileNode *a_, *a1_, *a2_, *a3_, *sub_, *s1_, *empty_, *r1_;
};

// The total is 100 + 200 + 300 + 10 + 50 = 660 bytes in five files; the folders A, sub and empty
// add nothing.
TEST_F(CheckStateTest, RecountCountsFilesOnly) {
  CheckCounters c = Counters();
  EXPECT_EQ(c.fileCount, 5u);
  EXPECT_EQ(c.totalBytes, 660u);
  EXPECT_EQ(c.compressedCount, 1u);
  EXPECT_EQ(c.encryptedCount, 1u);
  EXPECT_EQ(c.checkedFileCount, 0u);
  EXPECT_EQ(c.checkedBytes, 0u);
}

TEST_F(CheckStateTest, CheckingAFolderChecksAllBelowAndCountsOnlyFiles) {
  Toggle(a_);
  for (CFileNode* n : {a_, a1_, a2_, a3_, sub_, s1_, empty_}) {
    EXPECT_EQ(StateOf(n), CHECK_FULL) << test::PropsOf(n)->GetNameLength();
  }
  EXPECT_EQ(StateOf(r1_), CHECK_NONE);
  // The root becomes partial because r1 is still unchecked beside the full folder A.
  EXPECT_EQ(StateOf(root_), CHECK_PARTIAL);
  CheckCounters c = Counters();
  EXPECT_EQ(c.checkedFileCount, 4u);
  EXPECT_EQ(c.checkedBytes, 610u);
  EXPECT_EQ(c.checkedCompressedCount, 1u);
  EXPECT_EQ(c.checkedEncryptedCount, 1u);
  EXPECT_EQ(c.fileCount, 5u);  // totals never move
  EXPECT_EQ(c.totalBytes, 660u);
}

// r1 is checked first so that switching A off must subtract exactly A's share: 5 files become 1
// and 660 bytes become 50. Switching A on again has to reproduce the whole counter set.
TEST_F(CheckStateTest, ToggleFullFolderOffAndOnRestoresCountersExactly) {
  Toggle(r1_);
  Toggle(a_);
  CheckCounters allChecked = Counters();
  EXPECT_EQ(allChecked.checkedFileCount, 5u);
  EXPECT_EQ(StateOf(root_), CHECK_FULL);

  Toggle(a_);
  for (CFileNode* n : {a_, a1_, a2_, a3_, sub_, s1_, empty_}) {
    EXPECT_EQ(StateOf(n), CHECK_NONE);
  }
  CheckCounters c = Counters();
  EXPECT_EQ(c.checkedFileCount, 1u);
  EXPECT_EQ(c.checkedBytes, 50u);
  EXPECT_EQ(c.checkedCompressedCount, 0u);
  EXPECT_EQ(c.checkedEncryptedCount, 0u);
  EXPECT_EQ(StateOf(root_), CHECK_PARTIAL);

  Toggle(a_);
  EXPECT_EQ(Counters(), allChecked);
}

TEST_F(CheckStateTest, PartialUntilTheLastFileIsChecked) {
  struct Step {
    CFileNode* node;
    uint8_t folderState;
    uint8_t subState;
  };
  // An empty folder counts as a child for the state of its parent. After a3 all files below A are
  // checked, yet A stays partial until the folder empty is checked too.
  std::vector<Step> steps = {{a1_, CHECK_PARTIAL, CHECK_NONE},
                             {a2_, CHECK_PARTIAL, CHECK_NONE},
                             {s1_, CHECK_PARTIAL, CHECK_FULL},
                             {a3_, CHECK_PARTIAL, CHECK_FULL},
                             {empty_, CHECK_FULL, CHECK_FULL}};
  uint32_t checked = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << "checking child " << checked);
    Toggle(step.node);
    EXPECT_EQ(StateOf(a_), step.folderState);
    EXPECT_EQ(StateOf(sub_), step.subState);
    EXPECT_EQ(StateOf(root_), CHECK_PARTIAL);
    // Checking the empty folder changes states but no file count, so checked stays at 4 in the
    // last step.
    if (!step.node->IsDirectory()) {
      ++checked;
    }
    EXPECT_EQ(Counters().checkedFileCount, checked);
  }
  // Unchecking one file brings the folder back to partial.
  Toggle(a2_);
  EXPECT_EQ(StateOf(a_), CHECK_PARTIAL);
  EXPECT_EQ(Counters().checkedBytes, 100u + 300u + 10u);
}

// The root is both the node being changed and a volume root that keeps counters, so a careless
// walk upwards could apply the change twice.
TEST_F(CheckStateTest, CheckingTheRootAdjustsItsCountersOnce) {
  Toggle(root_);
  CheckCounters c = Counters();
  EXPECT_EQ(c.checkedFileCount, c.fileCount);
  EXPECT_EQ(c.checkedBytes, c.totalBytes);
  Toggle(root_);
  EXPECT_EQ(Counters().checkedFileCount, 0u);
  EXPECT_EQ(Counters().checkedBytes, 0u);
}

// With the second argument true only the node's own state changes: no children, no parent states
// and no counters.
TEST_F(CheckStateTest, SelfOnlyTouchesNothingElse) {
  ASSERT_TRUE(root_->ApplyCheckState(a_, true, CHECK_TOGGLE));
  EXPECT_EQ(StateOf(a_), CHECK_FULL);
  EXPECT_EQ(StateOf(a1_), CHECK_NONE);
  EXPECT_EQ(StateOf(root_), CHECK_NONE);
  EXPECT_EQ(Counters().checkedFileCount, 0u);
}

TEST_F(CheckStateTest, ExplicitRequestsAndBadOnes) {
  ASSERT_TRUE(root_->ApplyCheckState(a1_, false, CHECK_FULL));
  ASSERT_TRUE(root_->ApplyCheckState(a1_, false, CHECK_FULL));  // again: no double count
  EXPECT_EQ(Counters().checkedFileCount, 1u);
  // A partial request is no check: the file leaves the checked counters.
  ASSERT_TRUE(root_->ApplyCheckState(a1_, false, CHECK_PARTIAL));
  EXPECT_EQ(Counters().checkedFileCount, 0u);
  EXPECT_FALSE(root_->ApplyCheckState(a1_, false, 4));
  EXPECT_FALSE(root_->ApplyCheckState(nullptr, false, CHECK_TOGGLE));
  // The two refused requests must leave the state from the last accepted one.
  EXPECT_EQ(StateOf(a1_), CHECK_PARTIAL);
}

TEST_F(CheckStateTest, StaleCountersNeverWrapRound) {
  // States set behind the counters' back, then cleared through ApplyCheckState.
  PropsOf(a1_)->SetCheckState(CHECK_FULL);
  // The file looks checked while the counters are still 0, so clearing it would take 1 file and
  // 100 bytes from zero. The result has to stop at 0.
  Toggle(a1_);
  EXPECT_EQ(Counters().checkedFileCount, 0u);
  EXPECT_EQ(Counters().checkedBytes, 0u);
}

TEST(CheckStateNestedTest, OnlyVolumeRootsAboveTheNodeCount) {
  TreePtr top(new CFileNode);
  top->SetProperties(new CMyFileProperties(u"all", ATTR_DIRECTORY));
  CFileSystemNode* first = test::MakeRoot(u"1 FAT32", 2);
  CFileSystemNode* second = test::MakeRoot(u"2 NTFS", 3);
  top->AppendChild(first);
  top->AppendChild(second);
  CFileNode* f = AddFile(first, u"f", 7);
  AddFile(second, u"g", 9);
  first->RecountCheckCounters();
  second->RecountCheckCounters();

  // The call goes to second, but the counters that change belong to first, the volume root above
  // f. The states still rise past first to top, which is partial because second is unchecked.
  ASSERT_TRUE(second->ApplyCheckState(f, false, CHECK_TOGGLE));  // any root may host it
  CheckCounters c1, c2;
  first->GetCheckCounters(&c1);
  second->GetCheckCounters(&c2);
  EXPECT_EQ(c1.checkedBytes, 7u);
  EXPECT_EQ(c2.checkedBytes, 0u);
  EXPECT_EQ(first->GetProperties()->GetCheckState(), CHECK_FULL);
  EXPECT_EQ(top->GetProperties()->GetCheckState(), CHECK_PARTIAL);
}

TEST(RefreshFolderCheckStatesTest, FoldersFollowTheirChildrenDeepestFirst) {
  TreePtr tree(test::MakeRoot(u"1 FAT16", 1));
  auto* root = static_cast<CFileSystemNode*>(tree.get());
  CFileNode* full = AddFolder(root, u"full");
  CFileNode* inner = AddFolder(full, u"inner");
  PropsOf(AddFile(inner, u"x", 1))->SetCheckState(CHECK_FULL);
  PropsOf(AddFile(full, u"y", 1))->SetCheckState(CHECK_FULL);
  CFileNode* mixed = AddFolder(root, u"mixed");
  PropsOf(AddFile(mixed, u"z", 1))->SetCheckState(CHECK_FULL);
  AddFile(mixed, u"w", 1);
  CFileNode* empty = AddFolder(root, u"empty");
  PropsOf(empty)->SetCheckState(CHECK_FULL);
  // full starts unchecked although all below it is checked. It can only become full if inner is
  // worked out first and full after it.
  PropsOf(full)->SetCheckState(CHECK_NONE);

  // The root ends up partial because mixed is partial, even though full and empty are both full.
  root->RefreshFolderCheckStates(root);
  EXPECT_EQ(StateOf(inner), CHECK_FULL);
  EXPECT_EQ(StateOf(full), CHECK_FULL);
  EXPECT_EQ(StateOf(mixed), CHECK_PARTIAL);
  EXPECT_EQ(StateOf(empty), CHECK_FULL);  // no children: kept
  EXPECT_EQ(StateOf(root), CHECK_PARTIAL);

  // A file is left alone.
  CFileNode* file = AddFile(root, u"v", 1);
  root->RefreshFolderCheckStates(file);
  EXPECT_EQ(StateOf(file), CHECK_NONE);
}

// The state of a single leaf has to pass through 100000 folders to reach the root, and the toggle
// then has to travel all the way down. One nested call per level could exhaust the stack.
TEST(RefreshFolderCheckStatesTest, VeryDeepFolderChain) {
  TreePtr tree(test::MakeRoot(u"1 NTFS", 3));
  auto* root = static_cast<CFileSystemNode*>(tree.get());
  CFileNode* tip = root;
  for (int i = 0; i < 100000; ++i) {
    tip = AddFolder(tip, u"d");
  }
  PropsOf(AddFile(tip, u"leaf", 1))->SetCheckState(CHECK_FULL);
  root->RefreshFolderCheckStates(root);
  EXPECT_EQ(StateOf(root), CHECK_FULL);
  ASSERT_TRUE(root->ApplyCheckState(root, false, CHECK_TOGGLE));
  EXPECT_EQ(StateOf(tip), CHECK_NONE);
}

TEST(FileSystemNodeTest, NewRootDefaults) {
  CFileSystemNode root;
  EXPECT_TRUE(root.IsFileSystemNode());
  EXPECT_EQ(root.GetFileSystemType(), 7);
  EXPECT_EQ(root.GetVolumeLabel(), nullptr);
  std::array<uint8_t, VIEW_INFO_SIZE> view;
  // Filled with a non-zero byte so that the zeros compared below must come from GetViewInfo and
  // not from the array's initial state.
  view.fill(0xAA);
  EXPECT_TRUE(root.GetViewInfo(view.data()));
  EXPECT_EQ(view, (std::array<uint8_t, VIEW_INFO_SIZE>{}));
  EXPECT_EQ(root.GetCheckCounters(nullptr), false);
}

TEST(FileSystemNodeTest, ViewInfoRoundTrip) {
  CFileSystemNode root;
  std::array<uint8_t, VIEW_INFO_SIZE> in{};
  uint32_t searchRoot = 2;
  std::memcpy(in.data() + 4, &searchRoot, sizeof searchRoot);
  // Setting the last byte as well makes a copy that stops short of VIEW_INFO_SIZE show up in the
  // comparison.
  in.back() = 0x5A;
  ASSERT_TRUE(root.SetViewInfo(in.data()));
  std::array<uint8_t, VIEW_INFO_SIZE> out{};
  ASSERT_TRUE(root.GetViewInfo(out.data()));
  EXPECT_EQ(in, out);
  EXPECT_FALSE(root.SetViewInfo(nullptr));
}

TEST(FileSystemNodeTest, VolumeLabel) {
  struct Case {
    const char* name;
    const char16_t* in;
    const char16_t* expected;
  };
  const std::u16string longLabel(64, u'L');
  const std::u16string cut(40, u'L');
  const Case cases[] = {{"short", u"CARD", u"CARD"},
                        {"empty", u"", u""},
                        {"cut at 40", longLabel.c_str(), cut.c_str()},
                        {"null clears", nullptr, nullptr}};
  CFileSystemNode root;
  // The rows share one root and run in order, so the null row has to clear the 40-unit label left
  // by the row before it. The length is counted in char16_t units without the terminator.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    root.SetVolumeLabel(c.in);
    if (c.expected == nullptr) {
      EXPECT_EQ(root.GetVolumeLabel(), nullptr);
      EXPECT_EQ(root.volumeLabelLength, 0u);
    } else {
      ASSERT_NE(root.GetVolumeLabel(), nullptr);
      EXPECT_EQ(std::u16string(root.GetVolumeLabel()), std::u16string(c.expected));
      EXPECT_EQ(root.volumeLabelLength, std::u16string(c.expected).size());
    }
  }
}

// MarkNode returns 0 for a null node and for a node without properties, and 1 once it has stored
// the mark.
TEST(FileSystemNodeTest, MarkNode) {
  CFileSystemNode root;
  CFileNode bare;
  EXPECT_EQ(root.MarkNode(nullptr, 1), 0);
  EXPECT_EQ(root.MarkNode(&bare, 1), 0);
  CFileNode node;
  CMyFileProperties props;
  node.SetProperties(&props);
  EXPECT_EQ(root.MarkNode(&node, 5), 1);
  EXPECT_EQ(props.GetMark(), 5);
  // props is a local declared after node and is destroyed first, so it is detached here to leave
  // node without a pointer to it.
  node.SetProperties(nullptr);
}

}  // namespace
}  // namespace velmora
