/*
 * Checks how a carved record is turned into file properties: its length becomes the size, and its
 * start sector and pieces become data runs counted in whole 512-byte sectors. There is no run list
 * until SetFromRecord or SetFolderRun builds one, so callers must allow for null before that.
 */
#include "raw/raw_file_properties.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "raw/raw_data_run_list.h"
#include "scan/raw_file_info.h"

namespace velmora {
namespace {

TEST(RawFileProperties, FixedAnswers) {
  CRAWFileProperties p;
  EXPECT_EQ(p.GetValidFields(), 0x1C7u);
  // Starting from 99 shows that the getter really writes zero rather than leaving the variable
  // alone.
  FileTime t = 99;
  EXPECT_EQ(p.GetCreationTime(&t), &t);
  EXPECT_EQ(t, 0u);
  t = 99;
  p.GetModificationTime(&t);
  EXPECT_EQ(t, 0u);
  t = 99;
  p.GetAccessTime(&t);
  EXPECT_EQ(t, 0u);
  EXPECT_EQ(p.SetMark(5), 1);
  EXPECT_EQ(p.GetMark(), 5);
  p.SetCheckState(CHECK_FULL);
  EXPECT_EQ(p.GetCheckState(), CHECK_FULL);
  EXPECT_EQ(p.GetDataRunList(), nullptr);
}

TEST(RawFileProperties, NameLengthCountsTheTerminator) {
  CRAWFileProperties p;
  EXPECT_EQ(p.GetNameLength(), 1);
  p.SetName(u"FILE001.JPG");
  EXPECT_EQ(p.GetNameLength(), 12);
  EXPECT_EQ(std::u16string(p.GetName()), u"FILE001.JPG");
  // The count includes the terminator and must fit in 255, so 300 characters are cut to 254.
  p.SetName(std::u16string(300, u'x'));  // longer than the one-byte count allows
  EXPECT_EQ(p.GetNameLength(), 255);
  EXPECT_EQ(std::u16string(p.GetName()).size(), 254u);
}

TEST(RawFileProperties, OneRunOverTheLengthInWholeSectors) {
  struct Case {
    int64_t length, expectedSize, expectedSectors;
  };
  const int64_t big = std::numeric_limits<int64_t>::max();
  // Sectors are rounded up, so 513 bytes take 2, and a negative length counts as empty. For the
  // largest value, adding 511 before dividing would overflow; big / 512 drops a remainder of 511,
  // hence the + 1.
  const Case cases[] = {{1, 1, 1},
                        {511, 511, 1},
                        {512, 512, 1},
                        {513, 513, 2},
                        {1048576, 1048576, 2048},
                        {0, 0, 0},
                        {-5, 0, 0},
                        {big, big, big / 512 + 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    CRawFileInfo record;
    record.startSector = 4242;
    record.length = c.length;
    CRAWFileProperties p;
    p.SetFromRecord(record);
    EXPECT_EQ(p.GetSize(), c.expectedSize);
    IDataRunList* runs = p.GetDataRunList();
    ASSERT_NE(runs, nullptr);
    EXPECT_FALSE(runs->IsResident());
    EXPECT_EQ(runs->GetResidentOffset(), 0);
    ASSERT_EQ(runs->GetRunCount(), 1u);
    EXPECT_EQ(*runs->First(), (DataRun{4242, c.expectedSectors}));
  }
}

// A carved file found in pieces reads its pieces in order; the last one ends mid-sector.
TEST(RawFileProperties, OneRunPerPieceForAFileInPieces) {
  CRawFileInfo record;
  record.startSector = 100;
  record.length = 1024 + 2048 + 700;
  // Each piece is rounded up by itself: 1024, 2048 and 700 bytes give 2, 4 and 2 sectors. The size
  // stays at 3772 bytes although the runs span 4096, so a reader must stop at the size.
  record.pieces = {{100, 1024}, {110, 2048}, {130, 700}};
  CRAWFileProperties p;
  p.SetFromRecord(record);
  EXPECT_EQ(p.GetSize(), record.length);
  const auto& runs = p.GetDataRunList()->GetRuns();
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0], (DataRun{100, 2}));
  EXPECT_EQ(runs[1], (DataRun{110, 4}));
  EXPECT_EQ(runs[2], (DataRun{130, 2}));
}

TEST(RawFileProperties, FolderRunIsSparseAndEmpty) {
  CRAWFileProperties p;
  p.SetFolderRun();
  p.SetAttributes(ATTR_DIRECTORY);
  p.SetState(FILE_STATE_RAW);
  EXPECT_EQ(p.GetAttributes(), ATTR_DIRECTORY);
  EXPECT_EQ(p.GetState(), FILE_STATE_RAW);
  ASSERT_EQ(p.GetDataRunList()->GetRunCount(), 1u);
  // A start sector of -1 means the run has no place on the device, and zero sectors means there is
  // nothing to read.
  EXPECT_EQ(*p.GetDataRunList()->First(), (DataRun{-1, 0}));
}

}  // namespace
}  // namespace velmora
