/*
 * Runs two passes over small hand-built file trees and checks what they leave on the nodes:
 * CapFileSizes lowers a claimed size to what its extents and the device can hold, and
 * MarkDamagedFiles flags files whose stored data lies on an unreadable sector. Each pass has a row
 * type, a test that builds the tree, and a table of cases. The volume location and the run lists
 * have to be set before the pass runs, because they turn a file's clusters into device sectors.
 * Both passes also return a count, which must agree with the per-file results.
 */
#include "filetree/size_caps.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "filetree/damaged_files.h"
#include "filetree/data_run_list.h"
#include "filetree/tree_builder.h"
#include "support/memory_dev.h"

namespace velmora {
namespace {

using test::AddFile;
using test::PropsOf;

// Keeps the runs in the order given, which is their order in the file: {{0, 2}, {10, 1}} puts
// clusters 0, 1 and 10 one after another.
std::unique_ptr<IDataRunList> RunsOf(const std::vector<DataRun>& runs) {
  auto list = std::make_unique<IDataRunList>();
  for (const DataRun& run : runs) list->AddRun(run);
  return list;
}

// Holds no runs yet reports itself resident, so a cap worked out from runs alone would be zero;
// the 700-byte row checks that the size stays as it is.
class ResidentRuns : public IDataRunList {
 public:
  bool IsResident() const override { return true; }
};

struct CapRow {
  std::string name;
  int64_t size;
  std::vector<DataRun> runs;  // empty with `resident` false: no run list at all
  bool resident;
  int64_t expected;
  bool holesAreReal = false;  // an NTFS attribute flagged sparse or compressed
};

class CapFileSizesTest : public testing::TestWithParam<CapRow> {};

// A volume of 8-sector (4 KiB) clusters starting at sector 100 of a 10,100-sector device:
// 10,000 sectors (5,120,000 bytes) from its start to the device's end.
TEST_P(CapFileSizesTest, ASizeIsCutToWhatItsExtentsAndTheDeviceCanHold) {
  const CapRow& row = GetParam();
  TreePtr tree(test::MakeRoot(u"1 NTFS", 3));
  auto* root = static_cast<CFileSystemNode*>(tree.get());
  root->SetVolumeLocation(100, 8);
  CFileNode* file = AddFile(root, u"f.bin", row.size);
  if (row.resident) {
    PropsOf(file)->SetDataRunList(std::make_unique<ResidentRuns>());
  } else if (!row.runs.empty()) {
    PropsOf(file)->SetDataRunList(RunsOf(row.runs));
    PropsOf(file)->GetDataRunList()->SetHolesAreReal(row.holesAreReal);
  }
  // Takes the device's full length, not the volume's: (10100 - 100) * 512 gives the 5,120,000
  // bytes of the rows.
  const uint64_t cut = CapFileSizes(root, 10100);
  EXPECT_EQ(file->GetProperties()->GetSize(), row.expected);
  // The return value counts the files cut, so with one file it is 1 exactly when the size changed.
  EXPECT_EQ(cut, row.expected != row.size ? 1u : 0u);
}

// Without real holes the smaller limit wins: 2^28 hole clusters plus one hold over 2^40 bytes, so
// the device's 5,120,000 decides. With real holes, only allocated runs are held to the device:
// 2000 clusters are 8,192,000 bytes, cut to 5,120,000, and the hole's 2^40 bytes are added on top.
INSTANTIATE_TEST_SUITE_P(
    Sizes, CapFileSizesTest,
    testing::Values(
        CapRow{"FitsItsRuns", 10000, {{5, 3}}, false, 10000},
        CapRow{"ClaimsATerabyteWithTwoClusters", int64_t{1} << 40, {{5, 2}}, false, 8192},
        CapRow{"AllOnesFatSizeOnALoopedChain", 0xFFFFFFF0, {{8, 3}}, false, 3 * 4096},
        CapRow{"SparseRunOf2To28Clusters", int64_t{1} << 40, {{5, 1}, {SPARSE_RUN, 1 << 28}}, false, 5120000},
        CapRow{"RealHolesTakeNoRoomOnTheDevice",
               int64_t{5} << 30,
               {{5, 1}, {SPARSE_RUN, (int64_t{5} << 30) / 4096 - 1}},
               false,
               int64_t{5} << 30,
               true},
        CapRow{"RealHolesHoldNoMoreThanTheirRuns",
               int64_t{1} << 40,
               {{5, 1}, {SPARSE_RUN, 1000}},
               false,
               1001 * 4096,
               true},
        CapRow{"AllocatedRunsPastTheDeviceAreStillCut",
               int64_t{1} << 41,
               {{5, 2000}, {SPARSE_RUN, 1 << 28}},
               false,
               5120000 + (int64_t{1} << 28) * 4096,
               true},
        CapRow{"NoRunListKeepsItsSizeUpToTheDevice", 4000, {}, false, 4000},
        CapRow{"NoRunListPastTheDevice", int64_t{1} << 33, {}, false, 5120000},
        CapRow{"ResidentDataIsLeftAlone", 700, {}, true, 700},
        CapRow{"RunCountsThatOverflowDoNotWrap",
               int64_t{1} << 50,
               {{1, INT64_MAX / 2}, {2, INT64_MAX / 2}},
               false,
               5120000}),
    [](const testing::TestParamInfo<CapRow>& info) { return info.param.name; });

struct DamageRow {
  std::string name;
  int64_t badSector;  // device sector
  std::vector<bool> damaged;
};

class MarkDamagedFilesTest : public testing::TestWithParam<DamageRow> {};

// Volume at sector 100, 2-sector clusters. "a" has clusters 0-1 and 10 (sectors 100-103,
// 120-121) and 1500 bytes (sectors 100-102 hold it); "b" has clusters 20-21 (sectors
// 140-143); "sparse" has a hole then cluster 30 (sectors 160-161); "c" is in a folder.
TEST_P(MarkDamagedFilesTest, FilesWhoseStoredSectorsAreUnreadableAreMarked) {
  const DamageRow& row = GetParam();
  // One sector reported as found unreadable, as the rescue reader reports it.
  test::FaultyDev device(1000, row.badSector, 1);
  device.ReportUnreadable(true);
  TreePtr tree(test::MakeRoot(u"1 FAT16", 1));
  auto* root = static_cast<CFileSystemNode*>(tree.get());
  root->SetVolumeLocation(100, 2);
  // Files are added in the order of the flags in row.damaged, since the two are compared index by
  // index.
  std::vector<CFileNode*> files;
  files.push_back(AddFile(root, u"a", 1500));
  PropsOf(files.back())->SetDataRunList(RunsOf({{0, 2}, {10, 1}}));
  files.push_back(AddFile(root, u"b", 2048));
  PropsOf(files.back())->SetDataRunList(RunsOf({{20, 2}}));
  files.push_back(AddFile(root, u"sparse", 2048));
  // The hole stands for bytes 0-1023 and cluster 30 stores bytes 1024-2047.
  PropsOf(files.back())->SetDataRunList(RunsOf({{SPARSE_RUN, 1}, {30, 1}}));
  files.push_back(AddFile(test::AddFolder(root, u"d"), u"c", 1024));
  PropsOf(files.back())->SetDataRunList(RunsOf({{40, 1}}));

  uint64_t expectedCount = 0;
  for (bool d : row.damaged) expectedCount += d ? 1 : 0;
  EXPECT_EQ(MarkDamagedFiles(root, &device), expectedCount);
  for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(files[i]->damaged, row.damaged[i]) << i;
}

// Sector 103 belongs to a's cluster 1 but lies past its 1500 bytes, and 158 is in cluster 29,
// which no file here owns, so neither marks anything. Sector 180 is cluster 40, (180 - 100) / 2,
// and shows that the walk goes down into folders.
INSTANTIATE_TEST_SUITE_P(Damage, MarkDamagedFilesTest,
                         testing::Values(DamageRow{"NothingUnreadable", -1, {false, false, false, false}},
                                         DamageRow{"InTheFirstRunOfA", 101, {true, false, false, false}},
                                         DamageRow{"PastTheSizeOfA", 103, {false, false, false, false}},
                                         DamageRow{"InB", 143, {false, true, false, false}},
                                         DamageRow{"UnderTheHoleOfSparse", 158, {false, false, false, false}},
                                         DamageRow{
                                             "InTheStoredPartOfSparse", 161, {false, false, true, false}},
                                         DamageRow{"InAFolder", 180, {false, false, false, true}}),
                         [](const testing::TestParamInfo<DamageRow>& info) { return info.param.name; });

}  // namespace
}  // namespace velmora
