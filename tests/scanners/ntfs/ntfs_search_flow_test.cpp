// The whole recovery road on real NTFS images: the full scan with the flow's controllers, the
// tree build of the found volume and the recovery writer, compared with the golden dumps made
// while the images were written (names, folders, states, sizes, times, contents).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "app/ntfs_record_reader_adapter.h"
#include "app/scan_and_build_flow.h"
#include "app/scan_setup.h"
#include "filetree/file_flags.h"
#include "filetree/file_system_node.h"
#include "filetree/recover/recover_volume.h"
#include "filetree/utf.h"
#include "scan/scan_context.h"
#include "scanners/ntfs/ntfs_search_controller.h"
#include "scanners/ntfs/ntfs_volume.h"
#include "support/image_fixture.h"
#include "support/memory_dev.h"
#include "support/recording_callbacks.h"

namespace velmora::test {
namespace {

// One image and what the scan is expected to find on it. volumeStart is in sectors and serves
// twice: as the start of the listed volume in the request, and as the start the built tree has to
// report.
struct FlowCase {
  const char* name;
  const char* image;
  const char* golden;
  bool volumeListed;  // the volume is listed (else only --lost builds it)
  int64_t volumeStart;
};

// Reads the whole image into memory before returning, because the fixture that supplies the file
// is a local and ends with this function while the device lives on. On failure the result is null
// and the reason is in *error, which callers print with their ASSERT.
std::unique_ptr<MemoryDev> LoadDisk(const std::string& image, std::string* error) {
  ImageFixture fixture(image);
  if (!fixture.Ok()) {
    *error = fixture.Error();
    return nullptr;
  }
  std::ifstream in(fixture.Path(), std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return std::make_unique<MemoryDev>(std::move(bytes), DEV_DISK);
}

// The length is passed along with the pointer, so the conversion does not depend on a terminating
// zero after the UTF-16 name.
std::string NameOf(CFileNode* node) {
  IFileProperties* p = node->GetProperties();
  return Utf16ToUtf8(std::u16string(p->GetName(), static_cast<size_t>(p->GetNameLength())));
}

// Walks the tree depth first and keys each node by its path below the starting folder, without a
// leading slash: a child "a" of "docs" becomes "docs/a", the form the golden paths are looked up
// in. The map only borrows the nodes, so the tree has to outlive it.
void CollectPaths(CFileNode* folder, const std::string& prefix, std::map<std::string, CFileNode*>& out) {
  for (CFileNode* child = folder->firstChild; child != nullptr; child = child->nextSibling) {
    const std::string path = prefix.empty() ? NameOf(child) : prefix + "/" + NameOf(child);
    // Two siblings with the same name share one key, and the later one replaces the earlier.
    out[path] = child;
    CollectPaths(child, path, out);
  }
}

std::vector<uint8_t> ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class NtfsSearchFlowTest : public ::testing::TestWithParam<FlowCase> {
 protected:
  // Runs after a failed ASSERT too, so recovered files are removed in either case. destination_ is
  // still empty when the test stopped before Recover.
  void TearDown() override {
    if (!destination_.empty()) std::filesystem::remove_all(destination_);
  }

  // Scans the disk, builds the trees and returns the node of the NTFS volume, or null when there
  // is none. The result is kept in the fixture because the returned pointer leads into its tree
  // and is used long after this call.
  CFileNode* RunFlow(MemoryDev& disk) {
    ScanAndBuildRequest request;
    request.device = &disk;
    if (GetParam().volumeListed) {
      // The listed volume reaches from its start to the end of the device: with a start of 0 it
      // covers the whole image.
      request.volumes.push_back({3, GetParam().volumeStart, disk.GetSectorCount() - GetParam().volumeStart});
    }
    // Exactly one of the two ways is used per case: either the volume is listed, or the list stays
    // empty and the volume found by the scan has to be built without a match.
    request.buildUnmatched = !GetParam().volumeListed;
    result_ = RunScanAndBuild(ScanOptions{}, request, nullptr);
    if (!result_.root) return nullptr;
    for (CFileNode* child = result_.root->firstChild; child != nullptr; child = child->nextSibling) {
      // The volume is recognised by its display name alone, so a change to how top-level nodes are
      // numbered or labelled makes this search return null.
      if (NameOf(child) == "1 NTFS") return child;
    }
    return nullptr;
  }

  // Writes the whole volume out and returns the folder the job created, which is the base for the
  // golden paths, not destination_ itself.
  std::filesystem::path Recover(MemoryDev& disk, CFileNode* volume) {
    // The case name keeps the parameter rows apart. The seed can be the same in two runs, which is
    // why the folder is emptied before use.
    destination_ = std::filesystem::temp_directory_path() /
                   ("velmora_ntfs_flow_" + std::string(GetParam().name) + "_" +
                    std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::remove_all(destination_);
    std::filesystem::create_directories(destination_);
    // The cast is unchecked: the node has to be that of a file system, as the one RunFlow returns.
    // The check state is applied from this node before the job starts.
    auto* root = static_cast<CFileSystemNode*>(volume);
    root->ApplyCheckState(root, false, CHECK_FULL);
    // The job holds plain pointers to the callback and the reader, so both have to stay in scope
    // until RecoverVolume has returned.
    RecordingRecoverCallback callback;
    NtfsRecordReaderAdapter reader(&disk);
    RecoveryJob job;
    job.callback = &callback;
    job.device = &disk;
    job.root = volume;
    job.destination = destination_.string();
    job.recordReader = &reader;
    // EXPECT is used because ASSERT cannot return from a function that has a result. After a
    // failure the caller still goes on to compare the files.
    EXPECT_TRUE(RecoverVolume(&job));
    EXPECT_EQ(job.filesFailed, 0u);
    return job.createdFolder;
  }

  ScanAndBuildResult result_;
  std::filesystem::path destination_;
};

// Checks the built tree first and the recovered files second, both driven by the golden entries. A
// node the golden dump does not list is not noticed.
TEST_P(NtfsSearchFlowTest, EveryFileComesBackInItsFolderWithItsContent) {
  std::string error;
  auto disk = LoadDisk(GetParam().image, &error);
  ASSERT_TRUE(disk) << error;
  const auto golden = LoadGolden(GetParam().golden);
  // With an empty list both loops below would pass without comparing anything.
  ASSERT_FALSE(golden.empty());
  CFileNode* volume = RunFlow(*disk);
  ASSERT_NE(volume, nullptr) << "no NTFS tree was built";
  uint64_t start = 0;
  int32_t spc = 0;
  ASSERT_TRUE(volume->GetVolumeLocation(&start, &spc));
  EXPECT_EQ(static_cast<int64_t>(start), GetParam().volumeStart);

  std::map<std::string, CFileNode*> paths;
  CollectPaths(volume, "", paths);
  for (const GoldenEntry& entry : golden) {
    SCOPED_TRACE(entry.path);
    const auto it = paths.find(entry.path);
    ASSERT_NE(it, paths.end());
    IFileProperties* props = it->second->GetProperties();
    // Only the deleted bit is compared; other state bits may be set without failing the test.
    EXPECT_EQ((props->GetState() & FILE_STATE_DELETED) != 0, entry.deleted);
    FileTime mtime = 0;
    props->GetModificationTime(&mtime);
    EXPECT_EQ(FileTimeToUnixNs(mtime), entry.mtimeUnixNs);
    // A hash of "-" marks an entry without content to compare: its size is skipped here and the
    // loop over the recovered files passes it over.
    if (entry.sha256 != "-") {
      EXPECT_EQ(props->GetSize(), entry.size);
    }
  }

  const auto folder = Recover(*disk, volume);
  for (const GoldenEntry& entry : golden) {
    if (entry.sha256 == "-") continue;
    SCOPED_TRACE(entry.path);
    // Golden paths are UTF-8 and are converted explicitly, since a plain string would be read in
    // the native encoding on Windows. Deleted entries are not skipped, so they too must come back
    // under their original path.
    const auto file = folder / std::filesystem::u8path(entry.path);
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(Sha256Hex(ReadWhole(file)), entry.sha256);
  }
}

INSTANTIATE_TEST_SUITE_P(Images, NtfsSearchFlowTest,
                         ::testing::Values(FlowCase{"bare_volume", "ntfs/ntfs_files.img.gz",
                                                    "ntfs/ntfs_files.golden.tsv", true, 0},
                                           FlowCase{"zeroed_boot_sector", "ntfs/ntfs_zeroed_boot.img.gz",
                                                    "ntfs/ntfs_zeroed_boot.golden.tsv", false, 2048}),
                         [](const ::testing::TestParamInfo<FlowCase>& info) {
                           // The row's name becomes part of the test name, so it may hold only
                           // letters, digits and underscores.
                           return std::string(info.param.name);
                         });

// Scans `disk` with one NTFS controller in chunks of `chunk` sectors, as the full scan does.
void ScanInChunks(IStorageDev* disk, int64_t chunk, CNTFSSearchController& controller,
                  SearchStatistics& stats) {
  // Device and chunk size are set before the search begins, chunks follow in rising order without
  // gaps, and EndSearch comes before callers ask for results.
  controller.SetDevice(disk);
  controller.SetChunkSize(static_cast<int32_t>(chunk));
  controller.BeginSearch();
  for (int64_t first = 0; first < disk->GetSectorCount(); first += chunk) {
    // The last chunk is cut to what is left: a disk of 10000 sectors in chunks of 6144 gives one
    // of 6144 and one of 3856.
    controller.SearchChunk(static_cast<uint64_t>(first),
                           static_cast<uint64_t>(std::min<int64_t>(chunk, disk->GetSectorCount() - first)),
                           &stats);
  }
  controller.EndSearch();
}

// What one scan found, in a form two scans can be compared by.
std::string DescribeScan(CNTFSSearchController& controller, const SearchStatistics& stats) {
  // Runs and volumes are written in the order the controller returns them, so two scans compare
  // equal only if that order matches as well.
  std::string out = "records " + std::to_string(stats.ntfsFileRecordCount) + " boots " +
                    std::to_string(stats.ntfsBootRecordCount) + "\n";
  for (const NtfsRecordRun& run : controller.RecordRuns())
    out += "run " + std::to_string(run.sector) + "+" + std::to_string(run.count) + "\n";
  SearchedPartitionList found;
  controller.GetFoundPartitions(found);
  for (const auto& p : found) {
    const auto* c = static_cast<const CSearchedNTFSPartitionInfo*>(p.get());
    out += "volume " + std::to_string(c->foundStartSector) + " flags " + std::to_string(c->flags) + " mft " +
           std::to_string(c->mftStartSector) + " attrdef " + std::to_string(c->attrDefSectorsSeen) +
           " points " + std::to_string(c->bonusPoints) + "\n";
  }
  return out;
}

// A sector is examined with the 15 after it in view, across chunk boundaries: how the device
// is cut into chunks (smaller than that view, one sector, or the scan's own size) changes
// nothing that is found.
TEST(NtfsSearchEvidenceTest, ChunkSizeChangesNothing) {
  for (const char* image : {"ntfs/ntfs_files.img.gz", "ntfs/ntfs_zeroed_boot.img.gz"}) {
    SCOPED_TRACE(image);
    std::string error;
    auto disk = LoadDisk(image, &error);
    ASSERT_TRUE(disk) << error;
    // Each scan gets its own context, controller and statistics, so nothing found by one can leak
    // into the next.
    ScanContext context;
    CNTFSSearchController whole(context);
    SearchStatistics wholeStats;
    ScanInChunks(disk.get(), 6144, whole, wholeStats);
    const std::string expected = DescribeScan(whole, wholeStats);
    // Two scans that both found nothing would also compare equal, so the reference has to contain
    // records.
    ASSERT_GT(wholeStats.ntfsFileRecordCount, 0u);
    // The sizes lie below, at and just above the 16 sectors in view. 4099 leaves a remainder of 3
    // when divided by 16, so its boundaries keep shifting against groups of 16 sectors.
    for (const int64_t chunk : {1, 7, 15, 16, 17, 4099}) {
      SCOPED_TRACE(chunk);
      ScanContext context;
      CNTFSSearchController controller(context);
      SearchStatistics stats;
      ScanInChunks(disk.get(), chunk, controller, stats);
      EXPECT_EQ(DescribeScan(controller, stats), expected);
    }
  }
}

// The evidence the scan collects on each image: the bare volume is known from its boot
// sectors with its MFT where they put it; the volume whose boot sector was zeroed only from
// its backup boot sector, still with its MFT confirmed.
TEST(NtfsSearchEvidenceTest, CandidatesCarryTheirEvidence) {
  // All wanted flags must be set and all absent ones clear; a flag named in neither is not
  // checked.
  struct Row {
    const char* image;
    int64_t start;
    uint32_t wanted;
    uint32_t absent;
  };
  const Row rows[] = {
      {"ntfs/ntfs_files.img.gz", 0, NCF_PRIMARY_BOOT | NCF_BACKUP_BOOT | NCF_MFT_CONFIRMED,
       NCF_FROM_MFT_RECORD},
      {"ntfs/ntfs_zeroed_boot.img.gz", 2048, NCF_BACKUP_BOOT | NCF_MFT_CONFIRMED, NCF_PRIMARY_BOOT},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.image);
    std::string error;
    auto disk = LoadDisk(row.image, &error);
    ASSERT_TRUE(disk) << error;
    ScanContext context;
    CNTFSSearchController controller(context);
    SearchStatistics stats;
    ScanInChunks(disk.get(), 6144, controller, stats);
    SearchedPartitionList found;
    controller.GetFoundPartitions(found);
    const CSearchedNTFSPartitionInfo* volume = nullptr;
    for (const auto& p : found) {
      const auto* c = static_cast<const CSearchedNTFSPartitionInfo*>(p.get());
      // Other candidates may share the start, so only one with a confirmed MFT counts; if several
      // qualify, the last is taken. The pointer is borrowed from the list, which stays in scope
      // for the checks below.
      if (static_cast<int64_t>(c->foundStartSector) == row.start && (c->flags & NCF_MFT_CONFIRMED))
        volume = c;
    }
    ASSERT_NE(volume, nullptr);
    // Comparing with the full mask demands every wanted flag, where a test for non-zero would
    // accept a single one.
    EXPECT_EQ(volume->flags & row.wanted, row.wanted);
    EXPECT_EQ(volume->flags & row.absent, 0u);
    EXPECT_GT(volume->mftStartSector, row.start);
    EXPECT_GE(volume->attrDefSectorsSeen, 5u);
    // All 256 sectors of the formatter's $UpCase, block 45 (0x2D00, whose first character
    // changes case) among them.
    EXPECT_EQ(volume->upCaseSectorsSeen, 256u);
    EXPECT_GE(volume->bonusPoints, 50u);
    EXPECT_GT(stats.ntfsFileRecordCount, 0u);
    EXPECT_FALSE(controller.RecordRuns().empty());
  }
}

}  // namespace
}  // namespace velmora::test
