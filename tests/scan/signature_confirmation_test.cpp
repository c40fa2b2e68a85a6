/*
 * Tests how carved files back up a partition candidate. File entries go into a FileEvidenceList
 * with a name, a first cluster and the sector where the entry was found; carved files sit in a
 * CRawResultSet by start sector and type. ConfirmBySignatures turns each cluster into a sector
 * through the candidate's geometry and counts the entries whose extension matches the carved type
 * there. The fixture supplies one candidate and one result set for all the tests.
 */
#include "scan/signature_confirmation.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "scan/raw_file_info.h"

namespace velmora {
namespace {

constexpr int32_t kJpg = 1;
constexpr int32_t kPng = 2;

// Maps an extension to the type ids used in the result set; 0 stands for an unknown extension.
int32_t LookUp(std::wstring_view extension) {
  if (extension == L"jpg") return kJpg;
  if (extension == L"png") return kPng;
  return 0;
}

// A FAT-like candidate: clusters of 8 sectors counted from sector 1000, 800 sectors long.
class ConfirmBySignaturesTest : public testing::Test {
 protected:
  void SetUp() override {
    candidate_.foundStartSector = 1000;
    // Differs from foundStartSector on purpose: clusters and the range 1000..1799 count from 1000,
    // so using 960 would miss the carved files and shift both limits.
    candidate_.startSector = 960;
    candidate_.sectorsPerCluster = 8;
    candidate_.sectorCount = 800;
    // Not in sector order, so lookups cannot lean on the order of insertion. Sectors 1800 and 5000
    // lie outside the candidate.
    for (const auto& [sector, type] : std::vector<std::pair<int64_t, int32_t>>{
             {1000, kJpg}, {1080, kPng}, {1800, kJpg}, {5000, kJpg}, {1160, kJpg}}) {
      auto info = std::make_unique<CRawFileInfo>();
      info->startSector = sector;
      info->typeId = type;
      results_.Insert(std::move(info));
    }
  }

  CSearchedPartitionInfo candidate_;
  CRawResultSet results_;
  FileEvidenceList evidence_{LookUp};
};

struct EntryRow {
  const char* name;
  const wchar_t* fileName;
  int64_t firstCluster;
  int64_t foundAt;
  uint64_t counted;
  friend std::ostream& operator<<(std::ostream& out, const EntryRow& row) { return out << row.name; }
};

// WithParamInterface adds parameters to the existing fixture; TestWithParam would bring in a
// second testing::Test base.
class ConfirmEntryTest : public ConfirmBySignaturesTest, public testing::WithParamInterface<EntryRow> {};

TEST_P(ConfirmEntryTest, CountsOnlyMatchesInsideTheCandidate) {
  ASSERT_TRUE(evidence_.Record(GetParam().fileName, GetParam().firstCluster, GetParam().foundAt));
  // A non-zero start shows that matches are added to the count, while the return value covers this
  // call alone.
  candidate_.signatureMatchCount = 4;
  EXPECT_EQ(ConfirmBySignatures(evidence_, &results_, &candidate_), GetParam().counted);
  EXPECT_EQ(candidate_.signatureMatchCount, 4 + GetParam().counted);
}

// The data sector is 1000 + 8 * cluster: cluster 10 gives 1080, where a PNG lies, and cluster 3
// gives 1024, where nothing was carved. Both the data sector and the place of the entry must be
// inside the candidate. The last row's product does not fit int64_t and must count as no match.
INSTANTIATE_TEST_SUITE_P(
    Entries, ConfirmEntryTest,
    testing::Values(EntryRow{"DataAtTheFirstSector", L"a.jpg", 0, 1200, 1},
                    EntryRow{"DataFurtherIn", L"b.png", 10, 1000, 1},
                    EntryRow{"TypeDiffers", L"b.jpg", 10, 1000, 0},
                    EntryRow{"NoRecordThere", L"c.jpg", 3, 1500, 0},
                    // Cluster 100 is sector 1800, one past the candidate, where a JPEG was carved.
                    EntryRow{"DataSectorOutsideTheCandidate", L"d.jpg", 100, 1500, 0},
                    EntryRow{"FoundBeforeTheCandidate", L"e.jpg", 0, 999, 0},
                    EntryRow{"FoundAtItsEnd", L"f.jpg", 0, 1800, 0},
                    EntryRow{"FoundAtItsLastSector", L"g.jpg", 20, 1799, 1},
                    EntryRow{"ClusterOverflows", L"h.jpg", std::numeric_limits<int64_t>::max(), 1100, 0}),
    [](const testing::TestParamInfo<EntryRow>& info) { return std::string(info.param.name); });

TEST_F(ConfirmBySignaturesTest, CountsEveryConfirmingEntry) {
  ASSERT_TRUE(evidence_.Record(L"a.jpg", 0, 1001));
  ASSERT_TRUE(evidence_.Record(L"b.png", 10, 1002));
  ASSERT_TRUE(evidence_.Record(L"c.jpg", 20, 1003));
  ASSERT_TRUE(evidence_.Record(L"d.jpg", 100, 1004));
  candidate_.signatureMatchCount = 0;
  // Clusters 0, 10 and 20 lead to matching files at 1000, 1080 and 1160; cluster 100 leads to
  // 1800, outside the candidate.
  EXPECT_EQ(ConfirmBySignatures(evidence_, &results_, &candidate_), 3u);
  EXPECT_EQ(candidate_.signatureMatchCount, 3u);
}

TEST_F(ConfirmBySignaturesTest, NoResultSetOrCandidateCountsNothing) {
  ASSERT_TRUE(evidence_.Record(L"a.jpg", 0, 1001));
  EXPECT_EQ(ConfirmBySignatures(evidence_, nullptr, &candidate_), 0u);
  EXPECT_EQ(ConfirmBySignatures(evidence_, &results_, nullptr), 0u);
  EXPECT_EQ(candidate_.signatureMatchCount, 0u);
}

}  // namespace
}  // namespace velmora
