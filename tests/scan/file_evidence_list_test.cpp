/*
 * Checks how a list of file evidence turns a file name into a type number through a lookup
 * function, and which names, clusters and sectors it refuses. A table of names runs against a
 * fresh list for each row, comparing the return value, the size and the stored entry. Separate
 * tests cover the order of entries, clearing and a null lookup.
 */
#include "scan/file_evidence_list.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace velmora {
namespace {

// A small stand-in for the RAW catalogue's extension map.
int32_t LookUp(std::wstring_view extension) {
  // The comparison is case-sensitive and there is no lower-case "jpeg", so the photo.JPEG row
  // passes only if the list hands over the extension in its original case.
  if (extension == L"jpg") return 1;
  if (extension == L"JPEG") return 1;
  if (extension == L"z") return 7;
  // Cut to 16 bits this would become 70000 - 65536 = 4464, a plausible type, so the range has to
  // be checked before the number is narrowed.
  if (extension == L"big") return 70000;  // does not fit the 16-bit type number
  if (extension == L"neg") return -3;
  return 0;
}

// For a row that is not recorded, typeId is not looked at. The name becomes part of the test name,
// so it must be unique and hold no spaces or dots.
struct RecordRow {
  const char* name;
  const wchar_t* fileName;
  int64_t firstCluster;
  int64_t foundAt;
  bool recorded;
  uint16_t typeId;
  friend std::ostream& operator<<(std::ostream& out, const RecordRow& row) { return out << row.name; }
};

class FileEvidenceRecordTest : public testing::TestWithParam<RecordRow> {};

TEST_P(FileEvidenceRecordTest, RecordsOnlyNamesWithAKnownShortExtension) {
  FileEvidenceList list(LookUp);
  const RecordRow& row = GetParam();
  EXPECT_EQ(list.Record(row.fileName, row.firstCluster, row.foundAt), row.recorded);
  // An assertion that stops the test, because Entries()[0] below needs an entry to exist.
  ASSERT_EQ(list.Size(), row.recorded ? 1u : 0u);
  if (row.recorded) {
    EXPECT_EQ(list.Entries()[0], (FileEvidenceEntry{row.typeId, row.firstCluster, row.foundAt}));
  }
}

// Cluster 0 and sector 0 are accepted, while -1 in either is refused even for a known extension.
INSTANTIATE_TEST_SUITE_P(Names, FileEvidenceRecordTest,
                         testing::Values(RecordRow{"Plain", L"IMG_0001.jpg", 5, 100, true, 1},
                                         RecordRow{"FourCharacters", L"photo.JPEG", 0, 0, true, 1},
                                         RecordRow{"OneCharacter", L"archive.z", 9, 3, true, 7},
                                         RecordRow{"LastDotCounts", L"a.jpg.z", 1, 1, true, 7},
                                         RecordRow{"FiveCharacters", L"a.jpegx", 1, 1, false, 0},
                                         RecordRow{"DotFirst", L".jpg", 1, 1, false, 0},
                                         RecordRow{"NothingAfterTheDot", L"photo.", 1, 1, false, 0},
                                         RecordRow{"NoDot", L"jpg", 1, 1, false, 0},
                                         RecordRow{"UnknownExtension", L"notes.txt", 1, 1, false, 0},
                                         RecordRow{"TypeTooLarge", L"x.big", 1, 1, false, 0},
                                         RecordRow{"NegativeType", L"x.neg", 1, 1, false, 0},
                                         RecordRow{"NegativeCluster", L"a.jpg", -1, 1, false, 0},
                                         RecordRow{"NegativeSector", L"a.jpg", 1, -1, false, 0}),
                         [](const testing::TestParamInfo<RecordRow>& info) {
                           return std::string(info.param.name);
                         });

TEST(FileEvidenceListTest, EntriesStayInSectorOrder) {
  FileEvidenceList list(LookUp);
  // Pairs of cluster and sector. Equal sectors keep the order in which they were recorded: sector
  // 20 gives clusters 3 and 6, sector 30 gives 2 and 4.
  const std::pair<int64_t, int64_t> found[] = {{1, 10}, {2, 30}, {3, 20}, {4, 30}, {5, 5}, {6, 20}};
  for (const auto& [cluster, sector] : found) ASSERT_TRUE(list.Record(L"a.jpg", cluster, sector));
  std::vector<int64_t> clusters;
  for (const auto& e : list.Entries()) clusters.push_back(e.firstCluster);
  EXPECT_EQ(clusters, (std::vector<int64_t>{5, 1, 3, 6, 2, 4}));
  list.Clear();
  EXPECT_TRUE(list.Empty());
}

TEST(FileEvidenceListTest, WithoutALookupNothingIsRecorded) {
  FileEvidenceList list(nullptr);
  EXPECT_FALSE(list.Record(L"a.jpg", 1, 1));
}

}  // namespace
}  // namespace velmora
