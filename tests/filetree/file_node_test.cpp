/*
 * Tests the linked tree of file nodes: appending, prepending and removing children, looking up the
 * volume a node lies in, testing ancestry and deleting whole trees. Most list tests change a
 * parent and then call ExpectLinked, which compares the forward chain, both end pointers and the
 * parent links with an expected order. The lookup tests climb parent links from a node towards the
 * top. The deletion tests put nodes on the heap and count destroyed properties, whereas the list
 * tests use nodes on the stack.
 */
#include "filetree/file_node.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "filetree/file_system_node.h"
#include "filetree/tree_builder.h"

namespace velmora {
namespace {

using test::AddFile;
using test::AddFolder;

// Follows nextSibling only and does not look at lastChild, so a wrong end pointer cannot hide
// behind a correct chain; ExpectLinked checks that pointer on its own.
std::vector<CFileNode*> Children(const CFileNode& parent) {
  std::vector<CFileNode*> out;
  for (CFileNode* c = parent.firstChild; c != nullptr; c = c->nextSibling) {
    out.push_back(c);
  }
  return out;
}

// Asserts the list invariant: the chain from firstChild ends at lastChild and every child
// points back at the parent.
void ExpectLinked(const CFileNode& parent, const std::vector<CFileNode*>& expected) {
  EXPECT_EQ(Children(parent), expected);
  // An empty list must have both end pointers null, so removing the only child has to reset
  // lastChild as well as firstChild.
  EXPECT_EQ(parent.firstChild, expected.empty() ? nullptr : expected.front());
  EXPECT_EQ(parent.lastChild, expected.empty() ? nullptr : expected.back());
  for (CFileNode* child : expected) {
    EXPECT_EQ(child->parent, &parent);
  }
}

TEST(FileNodeTest, NewNodeHasNoLinks) {
  CFileNode node;
  EXPECT_EQ(node.parent, nullptr);
  EXPECT_EQ(node.firstChild, nullptr);
  EXPECT_EQ(node.nextSibling, nullptr);
  EXPECT_EQ(node.properties, nullptr);
  EXPECT_EQ(node.scanRecord, nullptr);
  EXPECT_EQ(node.lastChild, nullptr);
}

TEST(FileNodeTest, AppendKeepsFoundOrder) {
  CFileNode parent, a, b, c;
  parent.AppendChild(&a);
  parent.AppendChild(&b);
  parent.AppendChild(&c);
  ExpectLinked(parent, {&a, &b, &c});
  EXPECT_EQ(c.nextSibling, nullptr);
}

TEST(FileNodeTest, AddChildIntoEmptyListSetsLastChild) {
  CFileNode parent, a;
  parent.AddChild(&a);
  ExpectLinked(parent, {&a});
}

// Prepending to a filled list must leave lastChild at b. If it moved to front, the next append
// would link tail behind front and cut a and b out of the chain.
TEST(FileNodeTest, AddChildAfterAppendKeepsLastChildAndLaterAppendLinksBehindIt) {
  CFileNode parent, a, b, front, tail;
  parent.AppendChild(&a);
  parent.AppendChild(&b);
  parent.AddChild(&front);
  ExpectLinked(parent, {&front, &a, &b});
  parent.AppendChild(&tail);
  ExpectLinked(parent, {&front, &a, &b, &tail});
}

// Index 0 of 1 changes both end pointers, 2 of 3 only the last, 0 of 3 only the first, and 1 of 3
// neither.
struct RemoveCase {
  const char* name;
  int count;
  int removeIndex;
};

void PrintTo(const RemoveCase& c, std::ostream* os) { *os << c.name; }

class RemoveChildTest : public ::testing::TestWithParam<RemoveCase> {};

TEST_P(RemoveChildTest, UnlinksAndKeepsInvariant) {
  const RemoveCase& c = GetParam();
  CFileNode parent;
  // The vector gets its full size here and never grows, so the node addresses stored in the links
  // and in expected stay valid.
  std::vector<CFileNode> nodes(static_cast<size_t>(c.count));
  std::vector<CFileNode*> expected;
  for (CFileNode& n : nodes) {
    parent.AppendChild(&n);
    expected.push_back(&n);
  }
  // The victim is fetched before the erase below, which shifts the later entries. For the Middle
  // case expected goes from n0, n1, n2 to n0, n2.
  CFileNode* victim = expected[static_cast<size_t>(c.removeIndex)];
  CFileNode grandChild;
  victim->AppendChild(&grandChild);
  expected.erase(expected.begin() + c.removeIndex);

  ASSERT_TRUE(parent.RemoveChild(victim));
  ExpectLinked(parent, expected);
  EXPECT_EQ(victim->parent, nullptr);
  EXPECT_EQ(victim->nextSibling, nullptr);
  EXPECT_EQ(victim->firstChild, &grandChild);  // its own children stay with it

  // The list still grows at its true end.
  CFileNode appended;
  // A lastChild still pointing at the victim would pass unnoticed until now, when the new node
  // would be linked behind a removed one and be missing from the parent's chain.
  parent.AppendChild(&appended);
  expected.push_back(&appended);
  ExpectLinked(parent, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, RemoveChildTest,
                         ::testing::Values(RemoveCase{"OnlyChild", 1, 0}, RemoveCase{"LastOfSeveral", 3, 2},
                                           RemoveCase{"FirstOfSeveral", 3, 0}, RemoveCase{"Middle", 3, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Refusal covers a child of another parent, null and the parent itself, and neither list may
// change.
TEST(FileNodeTest, RemoveChildRefusesStrangers) {
  CFileNode parent, other, child, stranger;
  parent.AppendChild(&child);
  other.AppendChild(&stranger);
  EXPECT_FALSE(parent.RemoveChild(&stranger));
  EXPECT_FALSE(parent.RemoveChild(nullptr));
  EXPECT_FALSE(parent.RemoveChild(&parent));
  ExpectLinked(parent, {&child});
  ExpectLinked(other, {&stranger});
}

TEST(FileNodeTest, OutsideAnyVolumeTypeIsUnknownAndNoLocation) {
  CFileNode top, folder, file;
  top.AppendChild(&folder);
  folder.AppendChild(&file);
  for (CFileNode* node : {&top, &file}) {
    // The outputs start at 99 so that the zeros expected below must have been written by the
    // failing call.
    uint64_t start = 99;
    int32_t spc = 99;
    EXPECT_EQ(node->GetFileSystemType(), 7);
    EXPECT_FALSE(node->GetVolumeLocation(&start, &spc));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(spc, 0);
  }
}

// The climb from file passes folder and stops at inner, so it yields type 3, start 2048 and 8
// sectors per cluster; the values of outer, further up, must not replace them.
TEST(FileNodeTest, NearestVolumeRootAnswers) {
  CFileSystemNode outer;
  outer.SetFileSystemType(6);
  outer.SetVolumeLocation(0, 1);
  CFileSystemNode inner;
  inner.SetFileSystemType(3);
  inner.SetVolumeLocation(2048, 8);
  CFileNode folder, file;
  outer.AppendChild(&inner);
  inner.AppendChild(&folder);
  folder.AppendChild(&file);

  uint64_t start = 0;
  int32_t spc = 0;
  EXPECT_TRUE(file.GetVolumeLocation(&start, &spc));
  EXPECT_EQ(start, 2048u);
  EXPECT_EQ(spc, 8);
  EXPECT_EQ(file.GetFileSystemType(), 3);
  EXPECT_EQ(inner.GetFileSystemType(), 3);  // the root itself counts
  EXPECT_EQ(outer.GetFileSystemType(), 6);
}

TEST(FileNodeTest, AncestorOrSelfFollowsParentLinksOnly) {
  CFileNode top, folder, file, sibling, stranger;
  top.AppendChild(&folder);
  folder.AppendChild(&file);
  top.AppendChild(&sibling);
  struct Row {
    const char* name;
    const CFileNode* candidate;
    const CFileNode* node;
    bool expected;
  };
  const Row rows[] = {
      {"self", &folder, &folder, true},    {"parent", &folder, &file, true},
      {"grandparent", &top, &file, true},  {"child", &file, &folder, false},
      {"sibling", &sibling, &file, false}, {"unlinked", &stranger, &file, false},
      {"null node", &top, nullptr, false},
  };
  // The question is put to the candidate, and the row's node is the one whose parent chain is
  // followed. A null node has no chain and gives false.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.candidate->IsAncestorOrSelfOf(row.node), row.expected);
  }
}

// Counts properties deletions, to prove DeleteTree frees them exactly once.
class CountedProperties : public CMyFileProperties {
 public:
  explicit CountedProperties(int* deleted) : deleted_(deleted) {}
  ~CountedProperties() override { ++*deleted_; }

 private:
  // Points at a local of the test, which must outlive the nodes. A leak leaves the count too low
  // and a double deletion would push it too high.
  int* deleted_;
};

TEST(DeleteTreeTest, DeepChainNeedsNoRecursion) {
  constexpr int kDepth = 200000;
  int deleted = 0;
  auto* top = new CFileNode;
  top->SetProperties(new CountedProperties(&deleted));
  CFileNode* tip = top;
  // Starts at 1 because top is already the first node, which makes kDepth nodes and as many
  // counted properties.
  for (int i = 1; i < kDepth; ++i) {
    auto* node = new CFileNode;
    node->SetProperties(new CountedProperties(&deleted));
    tip->AppendChild(node);
    tip = node;
  }
  // Walking up from the tip is a loop, not a recursion.
  EXPECT_EQ(tip->GetFileSystemType(), 7);
  // With one level per node, a deletion that recursed per level would need 200000 nested calls and
  // could exhaust the stack.
  DeleteTree(top);
  EXPECT_EQ(deleted, kDepth);
}

TEST(DeleteTreeTest, WideTreeAndNodesWithoutProperties) {
  int deleted = 0;
  auto* top = new CFileNode;  // no properties
  for (int i = 0; i < 1000; ++i) {
    auto* folder = new CFileNode;
    folder->SetProperties(new CountedProperties(&deleted));
    top->AppendChild(folder);
    for (int j = 0; j < 50; ++j) {
      auto* file = new CFileNode;
      if (j % 2 == 0) {
        file->SetProperties(new CountedProperties(&deleted));
      }
      folder->AppendChild(file);
    }
  }
  DeleteTree(top);
  // Of 50 files per folder the 25 with an even j have properties, so 1000 folders and 25000 files
  // give 26000 deletions; top adds none.
  EXPECT_EQ(deleted, 1000 + 1000 * 25);
}

TEST(DeleteTreeTest, SubtreeLeavesItsParentConsistent) {
  TreePtr top(new CFileNode);
  CFileNode* a = AddFolder(top.get(), u"a");
  CFileNode* b = AddFolder(top.get(), u"b");
  AddFile(b, u"x", 1);
  // b is the last child of top, so deleting it must also unlink it and move lastChild back to a.
  // Otherwise top would keep pointers to freed memory.
  DeleteTree(b);
  ExpectLinked(*top, {a});
  DeleteTree(nullptr);
}

TEST(DeleteTreeTest, ScanRecordIsNeverFreed) {
  int record = 0;
  auto* node = new CFileNode;
  node->SetScanRecord(&record);  // not heap memory: freeing it would fail under ASan
  DeleteTree(node);
}

}  // namespace
}  // namespace velmora
