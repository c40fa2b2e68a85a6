// Candidates for FAT32 files whose first cluster may have lost its high 16 bits: offered only
// where the entry's own cluster is in doubt, matched on cluster numbers (not sector numbers)
// inside the volume, only for a carved file that fits the entry's size and lies outside
// every existing file; never for a live file whose chain is whole.
#include "scanners/fat/add_fat32_start_candidates.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "filetree/file_flags.h"
#include "filetree/file_system_node.h"
#include "filetree/utf.h"
#include "raw/raw_type_catalogue.h"
#include "scan/raw_file_info.h"
#include "scan/searched_partition_info.h"
#include "scanners/fat/fat_data_run_list.h"
#include "scanners/fat/fat_file_properties.h"
#include "storage/devices/storage_dev.h"
#include "storage/tables/file_system_type.h"

namespace velmora {
namespace {

// A FAT32 volume of 8 sectors per cluster (4 KiB) whose data area starts at sector 32,768
// and holds 200,000 clusters: clusters c and c + 65,536 both lie in it.
constexpr int64_t kBase = 32768;
constexpr int64_t kPerCluster = 8;
constexpr int64_t kClusters = 200000;
constexpr int64_t kFileSize = 10000;  // three clusters

int64_t SectorOf(int64_t cluster) { return kBase + (cluster - 2) * kPerCluster; }

int32_t TypeOf(const char16_t* extension) {
  return RawTypeCatalogue::Instance().FindByExtension(extension)->typeId;
}

struct FileSpec {
  const char* name = "IMG_0001.JPG";
  uint32_t firstCluster = 0x1234;
  bool deleted = false;
  bool chainComplete = true;
};

struct RecordSpec {
  int64_t sector = 0;
  const char16_t* extension = u"jpg";
  int64_t length = kFileSize;
};

struct Case {
  const char* name;
  FileSpec file;
  std::vector<RecordSpec> records;
  std::vector<FileSpec> others;  // further files in the same folder
  int64_t clusters = kClusters;
  std::vector<std::string> expectedCandidates;  // the names inserted after the first file
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

CFileNode* MakeFile(const FileSpec& spec) {
  auto* props = new CFATFileProperties();
  props->SetName(Utf8ToUtf16(spec.name));
  props->SetSize(kFileSize);
  props->SetAttributes(ATTR_ARCHIVE);
  props->SetState(spec.deleted ? FILE_STATE_DELETED : 0);
  props->firstCluster = spec.firstCluster;
  auto runs = std::make_unique<CFATDataRunList>();
  runs->AddRun(DataRun{static_cast<int64_t>(spec.firstCluster) - 2, 3});
  runs->SetChainComplete(spec.chainComplete && !spec.deleted);
  props->SetExtents(std::move(runs));
  auto* node = new CFileNode();
  node->SetProperties(props);
  return node;
}

class AddFat32StartCandidatesTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override { selected_ = RawTypeCatalogue::Instance().AllTypeIds(); }

  std::vector<int32_t> selected_;  // the scan options' rawTypeIds: every type
};

TEST_P(AddFat32StartCandidatesTest, OffersOnlyWhereTheFirstClusterIsInDoubt) {
  const Case& c = GetParam();
  TreePtr root(new CFileSystemNode());
  auto* volume = static_cast<CFileSystemNode*>(root.get());
  volume->SetProperties(new CFATFileProperties());
  volume->SetVolumeLocation(kBase, kPerCluster);
  volume->SetFileSystemType(FS_FAT32);
  auto* folder = new CFileNode();
  auto* folderProps = new CFATFileProperties();
  folderProps->SetName(u"100CANON");
  folderProps->SetAttributes(ATTR_DIRECTORY);
  folder->SetProperties(folderProps);
  root->AppendChild(folder);
  CFileNode* file = MakeFile(c.file);
  folder->AppendChild(file);
  for (const FileSpec& other : c.others) folder->AppendChild(MakeFile(other));

  CRawResultSet results;
  for (const RecordSpec& r : c.records) {
    auto info = std::make_unique<CRawFileInfo>();
    info->startSector = r.sector;
    info->length = r.length;
    info->typeId = TypeOf(r.extension);
    results.Insert(std::move(info));
  }
  CSearchedPartitionInfo partition;
  partition.fileSystemType = FS_FAT32;
  partition.sectorsPerCluster = kPerCluster;
  partition.foundStartSector = kBase;
  partition.startSector = 0;
  partition.sectorCount = static_cast<uint64_t>(kBase + c.clusters * kPerCluster);

  const int32_t inserted = AddFat32StartCandidates(root.get(), partition, results, selected_);
  EXPECT_EQ(inserted, static_cast<int32_t>(c.expectedCandidates.size()));
  CFileNode* next = file->nextSibling;
  for (const std::string& expected : c.expectedCandidates) {
    ASSERT_NE(next, nullptr);
    IFileProperties* p = next->GetProperties();
    EXPECT_EQ(Utf16ToUtf8(p->GetName()), expected);
    EXPECT_EQ(p->GetState(), FILE_STATE_DELETED | FILE_STATE_GUESSED_LOCATION);
    EXPECT_EQ(p->GetSize(), kFileSize);
    next = next->nextSibling;
  }
  // Nothing else was inserted anywhere in the folder.
  size_t children = 0;
  for (CFileNode* n = folder->firstChild; n != nullptr; n = n->nextSibling) ++children;
  EXPECT_EQ(children, 1 + c.others.size() + c.expectedCandidates.size());
  EXPECT_EQ(folder->lastChild->nextSibling, nullptr);
}

const int64_t kHigh = 0x1234 + 0x10000;  // the stated cluster with high half 1

INSTANTIATE_TEST_SUITE_P(
    Rows, AddFat32StartCandidatesTest,
    ::testing::Values(
        // The fault: a live camera photo with a whole chain and another photo of the same
        // size at a cluster 65,536 further on.
        Case{"LiveWholeChainGetsNone", {}, {{SectorOf(0x1234)}, {SectorOf(kHigh)}}, {}, kClusters, {}},
        Case{"LiveWholeChainWithoutOwnRecordGetsNone", {}, {{SectorOf(kHigh)}}, {}, kClusters, {}},
        Case{"LiveCutChainWithoutOwnRecord",
             {.chainComplete = false},
             {{SectorOf(kHigh)}},
             {},
             kClusters,
             {"IMG_0001#2.JPG"}},
        Case{"DeletedWithoutOwnRecord",
             {.deleted = true},
             {{SectorOf(kHigh)}},
             {},
             kClusters,
             {"IMG_0001#2.JPG"}},
        Case{"DeletedTwoPlaces",
             {.deleted = true},
             {{SectorOf(kHigh)}, {SectorOf(kHigh + 0x10000)}},
             {},
             kClusters,
             {"IMG_0001#2.JPG", "IMG_0001#3.JPG"}},
        Case{"DeletedWhoseClusterStartsAsItsType",
             {.deleted = true},
             {{SectorOf(0x1234)}, {SectorOf(kHigh)}},
             {},
             kClusters,
             {}},
        Case{"DeletedOtherTypeThere", {.deleted = true}, {{SectorOf(kHigh), u"png"}}, {}, kClusters, {}},
        Case{
            "DeletedRecordTooLong", {.deleted = true}, {{SectorOf(kHigh), u"jpg", 20000}}, {}, kClusters, {}},
        Case{
            "DeletedRecordTooShort", {.deleted = true}, {{SectorOf(kHigh), u"jpg", 4000}}, {}, kClusters, {}},
        Case{"DeletedRecordOfUnknownLength",
             {.deleted = true},
             {{SectorOf(kHigh), u"jpg", 0}},
             {},
             kClusters,
             {}},
        Case{"DeletedRecordInsideAnExistingFile",
             {.deleted = true},
             {{SectorOf(kHigh)}},
             {{.name = "IMG_0002.JPG", .firstCluster = static_cast<uint32_t>(kHigh - 1)}},
             kClusters,
             {}},
        Case{"DeletedRecordBesideADeletedFile",
             {.deleted = true},
             {{SectorOf(kHigh)}},
             {{.name = "IMG_0002.JPG", .firstCluster = static_cast<uint32_t>(kHigh - 1), .deleted = true}},
             kClusters,
             {"IMG_0001#2.JPG"}},
        // The old rule compared sector numbers: a record 65,536 sectors away (8,192 clusters)
        // agrees in the low 16 bits of its sector, not of its cluster.
        Case{"SectorLowHalfIsNoMatch", {.deleted = true}, {{SectorOf(0x1234) + 0x10000}}, {}, kClusters, {}},
        Case{"RecordNotAtAClusterStart", {.deleted = true}, {{SectorOf(kHigh) + 1}}, {}, kClusters, {}},
        // The candidate's three clusters must all lie in the volume.
        Case{"RecordRunningPastTheVolume", {.deleted = true}, {{SectorOf(kHigh)}}, {}, kHigh - 2 + 2, {}},
        Case{"SmallVolumeHasNoOtherHalf", {.deleted = true}, {{SectorOf(0x1234)}}, {}, 0x10000 - 2, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora
