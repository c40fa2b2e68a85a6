/*
 * Checks the cursor and ownership rules of the run list: First rewinds and returns the first run,
 * Next steps on, and both give null when there is nothing to return. Runs stay at fixed addresses,
 * so a pointer from First outlives later appends. A file's properties take over a list by unique
 * pointer and hand out a plain pointer to it, null until a list is set.
 */
#include "filetree/data_run_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "filetree/my_file_properties.h"

namespace velmora {
namespace {

TEST(DataRunListTest, EmptyList) {
  IDataRunList list;
  EXPECT_EQ(list.First(), nullptr);
  EXPECT_TRUE(list.IsEnd());
  EXPECT_EQ(list.Next(), nullptr);
  EXPECT_FALSE(list.IsResident());
  EXPECT_EQ(list.GetResidentOffset(), 0);
}

TEST(DataRunListTest, WalksRunsInOrderWithSparseRuns) {
  const std::vector<DataRun> runs = {{10, 4}, {SPARSE_RUN, 2}, {100, 1}};
  IDataRunList list;
  for (const DataRun& run : runs) {
    list.AddRun(run);
  }
  std::vector<DataRun> seen;
  // The end is reached only when Next returns null, so IsEnd must still be false on the last run.
  for (DataRun* run = list.First(); run != nullptr; run = list.Next()) {
    EXPECT_FALSE(list.IsEnd());
    seen.push_back(*run);
  }
  EXPECT_EQ(seen, runs);
  EXPECT_TRUE(list.IsEnd());
  EXPECT_EQ(list.Next(), nullptr);  // stays past the end
  EXPECT_TRUE(seen[1].IsSparse());
  // First rewinds.
  ASSERT_NE(list.First(), nullptr);
  EXPECT_EQ(*list.First(), runs[0]);
  EXPECT_EQ(list.GetRunCount(), 3u);
}

TEST(DataRunListTest, PointersSurviveLaterAppends) {
  IDataRunList list;
  list.AddRun({1, 1});
  DataRun* first = list.First();
  // Enough appends to force a growing contiguous buffer to reallocate, which would leave the
  // pointer dangling.
  for (int i = 0; i < 10000; ++i) {
    list.AddRun({i, 1});
  }
  EXPECT_EQ(first->startCluster, 1);  // ASan would catch a moved element
}

class ResidentList : public IDataRunList {
 public:
  bool IsResident() const override { return true; }
  int32_t GetResidentOffset() const override { return 0x98; }
};

TEST(DataRunListTest, PropertiesOwnTheirList) {
  auto props = std::make_unique<CMyFileProperties>(u"file.txt");
  auto list = std::make_unique<ResidentList>();
  list->AddRun({123456, 1});
  props->SetDataRunList(std::move(list));
  IDataRunList* owned = props->GetDataRunList();
  ASSERT_NE(owned, nullptr);
  EXPECT_TRUE(owned->IsResident());
  EXPECT_EQ(owned->GetResidentOffset(), 0x98);
  EXPECT_EQ(owned->First()->startCluster, 123456);
}

TEST(MyFilePropertiesTest, FieldsAndValidBits) {
  CMyFileProperties p(u"LOST DIR", ATTR_DIRECTORY);
  EXPECT_EQ(p.GetNameLength(), 8);
  EXPECT_EQ(std::u16string(p.GetName()), u"LOST DIR");
  // Time bits are absent at first; setting the modification time raises its own bit and leaves the
  // creation bit clear.
  EXPECT_EQ(p.GetValidFields(), PROP_SIZE | PROP_ATTRIBUTES | PROP_STATE);
  EXPECT_EQ(p.GetDataRunList(), nullptr);
  p.SetModificationTime(132000000000000000ull);
  EXPECT_EQ(p.GetValidFields() & PROP_MODIFICATION_TIME, PROP_MODIFICATION_TIME);
  EXPECT_EQ(p.GetValidFields() & PROP_CREATION_TIME, 0u);
  FileTime t = 0;
  EXPECT_EQ(p.GetModificationTime(&t), &t);
  EXPECT_EQ(t, 132000000000000000ull);
  // The variable still holds the earlier time here, so reading 0 afterwards proves that an unset
  // time is written out as zero.
  EXPECT_EQ(p.GetCreationTime(&t), &t);
  EXPECT_EQ(t, 0u);
  EXPECT_EQ(p.SetMark(3), 1);
  EXPECT_EQ(p.GetMark(), 3);
  EXPECT_EQ(p.GetCheckState(), CHECK_NONE);
}

}  // namespace
}  // namespace velmora
