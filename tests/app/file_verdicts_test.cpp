// The cheap verdict rules on small trees: a deleted file whose clusters a live file uses is
// overwritten, the range and the live file named in the volume's own cluster numbers; only the
// clusters the deleted file's size needs count; a carved file of another format that starts
// at its first cluster makes it overwritten too; a file without a check is unchecked.
#include "app/file_verdicts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filetree/file_flags.h"
#include "filetree/tree_builder.h"
#include "storage/devices/bytes_dev.h"
#include "storage/tables/file_system_type.h"

namespace velmora {
namespace {

using test::AddFile;
using test::AddFolder;
using test::MakeRoot;
using test::PropsOf;

// Each run is a first cluster and a cluster count, counted from the volume's cluster 0 as set by
// SetVolumeLocation, not in the numbers the reasons print.
std::unique_ptr<IDataRunList> Runs(std::initializer_list<DataRun> runs) {
  auto list = std::make_unique<IDataRunList>();
  for (const DataRun& run : runs) list->AddRun(run);
  return list;
}

// The parent's tree owns the returned node, so the pointer is good only while that tree lives. The
// size and the runs are set independently: a file may own more clusters than its size needs, which
// one of the reuse cases depends on.
CFileNode* AddWithRuns(CFileNode* parent, const std::u16string& name, int64_t size,
                       std::unique_ptr<IDataRunList> runs, bool deleted) {
  CFileNode* node = AddFile(parent, name, size);
  PropsOf(node)->SetDataRunList(std::move(runs));
  if (deleted) PropsOf(node)->SetState(FILE_STATE_DELETED);
  return node;
}

// One live and one deleted file on the same volume, with the verdict and the exact reason expected
// for the deleted one. The file system type matters because it decides how run clusters are
// numbered in the reason.
struct ReuseCase {
  const char* name;
  int32_t fileSystem;
  DataRun live;
  DataRun deleted;
  int64_t deletedSize;
  const char* verdict;
  const char* reason;
};

void PrintTo(const ReuseCase& c, std::ostream* os) { *os << c.name; }

class ReuseTest : public ::testing::TestWithParam<ReuseCase> {};

// The deleted file is a .BIN, a format without a content check, so without shared clusters the
// verdict falls to unchecked and the zeros on the device play no part. The live file sits two
// folders deep to show that the reason gives its path below the volume, without the volume's own
// name.
TEST_P(ReuseTest, DeletedFileIsJudgedByTheLiveFilesClusters) {
  const ReuseCase& c = GetParam();
  // 2048 sectors hold the highest run in the table, which ends at cluster 1260.
  std::vector<uint8_t> zeros(2048 * SECTOR_SIZE);
  CBytesDev device(zeros.data(), zeros.size());
  TreePtr tree(MakeRoot(u"1 FAT32", c.fileSystem));
  auto* root = static_cast<CFileSystemNode*>(tree.get());
  // One sector per cluster from sector 0 makes cluster and sector numbers equal, so a size of n *
  // 512 needs exactly n clusters.
  root->SetVolumeLocation(0, 1);
  CFileNode* folder = AddFolder(AddFolder(root, u"DCIM"), u"100CANON");
  // The live file's size fills its whole run, so every cluster of the run counts as in use.
  AddWithRuns(folder, u"IMG_0040.JPG", c.live.clusterCount * SECTOR_SIZE, Runs({c.live}), false);
  CFileNode* gone = AddWithRuns(root, u"_MG_0039.BIN", c.deletedSize, Runs({c.deleted}), true);

  ComputeFileVerdicts(root, &device);
  ASSERT_NE(gone->verdict, nullptr);
  EXPECT_EQ(VerdictName(gone->verdict->verdict), c.verdict) << gone->verdict->reason;
  EXPECT_EQ(gone->verdict->reason, c.reason);
}

// In PartOfTheClustersOnFat the live file has run clusters 1195 to 1214 and the deleted one 1190
// to 1199. They share 1195 to 1199, printed with 2 added as 1197 to 1201. In
// ReuseBeyondItsSizeOnly the deleted file owns 1000 to 1009, but its 512 bytes need only 1000, and
// the live file starts at 1005, so nothing it needs was reused. The wording changes to "cluster
// ... belongs" when a single cluster is shared.
INSTANTIATE_TEST_SUITE_P(Cases, ReuseTest,
                         ::testing::Values(
                             // FAT numbers the data area's first cluster 2; the run lists count from 0.
                             ReuseCase{"SameClustersOnFat",
                                       FS_FAT32,
                                       {1198, 61},
                                       {1198, 61},
                                       61 * 512,
                                       "overwritten",
                                       "clusters 1200\u20131260 now belong to DCIM/100CANON/IMG_0040.JPG"},
                             ReuseCase{"PartOfTheClustersOnFat",
                                       FS_FAT32,
                                       {1195, 20},
                                       {1190, 10},
                                       10 * 512,
                                       "overwritten",
                                       "clusters 1197\u20131201 now belong to DCIM/100CANON/IMG_0040.JPG"},
                             ReuseCase{"OneClusterOnExfat",
                                       FS_EXFAT,
                                       {1199, 1},
                                       {1190, 10},
                                       10 * 512,
                                       "overwritten",
                                       "cluster 1201 now belongs to DCIM/100CANON/IMG_0040.JPG"},
                             // NTFS numbers clusters from the volume's start.
                             ReuseCase{"SameClustersOnNtfs",
                                       FS_NTFS,
                                       {1200, 61},
                                       {1200, 61},
                                       61 * 512,
                                       "overwritten",
                                       "clusters 1200\u20131260 now belong to DCIM/100CANON/IMG_0040.JPG"},
                             // Only the clusters its size needs are the deleted file's.
                             ReuseCase{"ReuseBeyondItsSizeOnly",
                                       FS_FAT32,
                                       {1005, 5},
                                       {1000, 10},
                                       512,
                                       "unchecked",
                                       "no check exists for this format"},
                             ReuseCase{"NoSharedCluster",
                                       FS_FAT32,
                                       {1100, 10},
                                       {1000, 10},
                                       10 * 512,
                                       "unchecked",
                                       "no check exists for this format"}),
                         [](const ::testing::TestParamInfo<ReuseCase>& info) {
                           return std::string(info.param.name);
                         });

// Two live files claim the same ten clusters. Sharing alone must not make either one overwritten;
// that verdict needs the file to be deleted. Both end as unchecked, and the count of 2 also shows
// that the volume node is not counted as a file.
TEST(FileVerdictsTest, ALiveFileIsNeverOverwrittenByAnother) {
  std::vector<uint8_t> zeros(2048 * SECTOR_SIZE);
  CBytesDev device(zeros.data(), zeros.size());
  TreePtr tree(MakeRoot(u"1 FAT32", FS_FAT32));
  auto* root = static_cast<CFileSystemNode*>(tree.get());
  root->SetVolumeLocation(0, 1);
  AddWithRuns(root, u"A.BIN", 10 * 512, Runs({{100, 10}}), false);
  CFileNode* b = AddWithRuns(root, u"B.BIN", 10 * 512, Runs({{100, 10}}), false);
  const FileVerdicts verdicts = ComputeFileVerdicts(root, &device);
  EXPECT_EQ(FileVerdicts::Of(b), FileVerdict::Unchecked);
  EXPECT_EQ(verdicts.Counts().unchecked, 2u);
}

// Here the volume and the carved files number their clusters differently, so a match can only be
// found after both are turned into device sectors.
TEST(FileVerdictsTest, ACarvedFileOfAnotherFormatAtItsFirstClusterOverwritesIt) {
  std::vector<uint8_t> zeros(2048 * SECTOR_SIZE);
  CBytesDev device(zeros.data(), zeros.size());
  TreePtr tree(MakeRoot(u"all", FS_UNKNOWN));
  CFileSystemNode* volume = MakeRoot(u"1 FAT32", FS_FAT32);
  // A start at sector 100 and four sectors per cluster keep cluster numbers and device sectors
  // apart, so comparing them without converting would miss the match.
  volume->SetVolumeLocation(100, 4);
  tree->AppendChild(volume);
  CFileSystemNode* raw = MakeRoot(u"Raw Files", FS_RAW);
  // With start 0 and one sector per cluster, a carved file's run cluster is its device sector.
  raw->SetVolumeLocation(0, 1);
  tree->AppendChild(raw);
  // Cluster 50 of the volume is sector 100 + 50 * 4 = 300 of the device.
  CFileNode* photo = AddWithRuns(volume, u"_MG_0001.JPG", 4096, Runs({{50, 2}}), true);
  // Cluster 60 is sector 100 + 60 * 4 = 340, where the carved JPEG below starts.
  CFileNode* same = AddWithRuns(volume, u"_MG_0002.JPG", 4096, Runs({{60, 2}}), true);
  // The device holds only zeros, so the PNG format in the expected reason comes from this carved
  // node, not from bytes read at sector 300. Its 8 sectors cover the same 4096 bytes as the
  // deleted photo's 2 clusters.
  AddWithRuns(AddFolder(raw, u"PNG"), u"f0000300.png", 4096, Runs({{300, 8}}), false);
  AddWithRuns(AddFolder(raw, u"JPG"), u"f0000340.jpg", 4096, Runs({{340, 8}}), false);

  ComputeFileVerdicts(tree.get(), &device);
  ASSERT_NE(photo->verdict, nullptr);
  EXPECT_EQ(photo->verdict->verdict, FileVerdict::Overwritten);
  EXPECT_EQ(photo->verdict->reason, "its first cluster now holds the start of a PNG file");
  // A carved picture of its own format there is the file itself: its content decides (zeros
  // here do not start a JPEG).
  ASSERT_NE(same->verdict, nullptr);
  // Damaged rather than Overwritten shows that the carved JPEG at sector 340 was not taken as a
  // foreign file and that the content check ran.
  EXPECT_EQ(same->verdict->verdict, FileVerdict::Damaged) << same->verdict->reason;
  EXPECT_EQ(same->verdict->reason, "the data does not start as a JPEG file");
}

}  // namespace
}  // namespace velmora
