// Carved files on a real NTFS volume, through the whole flow (full scan, tree build, recovery
// writer): pictures deleted and their file records taken by newer files are gone from the
// MFT, yet their clusters are free and still hold the data, so they come back under the
// volume's "Raw Files" branch with their exact bytes. A live JPEG lies in clusters its file
// uses and is never carved.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/ntfs_record_reader_adapter.h"
#include "app/scan_and_build_flow.h"
#include "app/scan_setup.h"
#include "filetree/file_flags.h"
#include "filetree/file_system_node.h"
#include "filetree/recover/recover_volume.h"
#include "filetree/utf.h"
#include "raw/raw_type_catalogue.h"
#include "scan/scan_options.h"
#include "scanners/ntfs/ntfs_volume.h"
#include "storage/tables/file_system_type.h"
#include "support/image_fixture.h"
#include "support/memory_dev.h"
#include "support/recording_callbacks.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

// One line of ntfs_carve.golden.tsv: "carved" or "live", SHA-256, size, corpus file name.
struct Picture {
  bool carved = false;
  std::string sha256;
  std::string name;
};

std::vector<Picture> LoadPictures() {
  std::ifstream in(fs::path(VELMORA_TEST_DATA_DIR) / "ntfs" / "ntfs_carve.golden.tsv");
  std::vector<Picture> pictures;
  std::string state, hash, size, name;
  while (std::getline(in, state, '\t') && std::getline(in, hash, '\t') && std::getline(in, size, '\t') &&
         std::getline(in, name)) {
    pictures.push_back({state == "carved", hash, name});
  }
  return pictures;
}

std::vector<uint8_t> ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Carved-file names count their terminating zero in the length; the zero is not part of the name.
std::string NameOf(CFileNode* node) {
  IFileProperties* p = node->GetProperties();
  std::u16string name(p->GetName(), static_cast<size_t>(p->GetNameLength()));
  while (!name.empty() && name.back() == u'\0') name.pop_back();
  return Utf16ToUtf8(name);
}

CFileNode* ChildNamed(CFileNode* folder, const std::string& name) {
  for (CFileNode* child = folder->firstChild; child != nullptr; child = child->nextSibling) {
    if (NameOf(child) == name) return child;
  }
  return nullptr;
}

size_t CountFiles(CFileNode* folder) {
  size_t count = 0;
  for (CFileNode* child = folder->firstChild; child != nullptr; child = child->nextSibling) {
    count += child->firstChild != nullptr ? CountFiles(child) : 1;
  }
  return count;
}

// Whether a carved file of the branch starts with `prefix`. A carved file's one run holds its
// start sector (carving works in sectors, so its "clusters" are sectors).
bool AnyCarvedFileStartsWith(CFileNode* folder, MemoryDev& disk, const std::vector<uint8_t>& prefix) {
  for (CFileNode* child = folder->firstChild; child != nullptr; child = child->nextSibling) {
    if (child->firstChild != nullptr) {
      if (AnyCarvedFileStartsWith(child, disk, prefix)) return true;
      continue;
    }
    IDataRunList* runs = child->GetProperties()->GetDataRunList();
    if (runs == nullptr || runs->GetRunCount() == 0) continue;
    const int64_t sector = runs->GetRuns().front().startCluster;
    std::vector<uint8_t> head((prefix.size() + 511) / 512 * 512);
    if (sector < 0 || !disk.ReadSectors(head.data(), sector, static_cast<int64_t>(head.size() / 512)))
      continue;
    if (std::equal(prefix.begin(), prefix.end(), head.begin())) return true;
  }
  return false;
}

class NtfsCarveFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ImageFixture fixture("ntfs/ntfs_carve.img.gz");
    ASSERT_TRUE(fixture.Ok()) << fixture.Error();
    disk_ = std::make_unique<MemoryDev>(ReadWhole(fixture.Path()), DEV_DISK);
    pictures_ = LoadPictures();
    ASSERT_EQ(pictures_.size(), 3u) << "ntfs_carve.golden.tsv is missing or incomplete";

    for (const Picture& picture : pictures_) {
      if (!picture.carved) live_ = ReadWhole(fs::path(VELMORA_TEST_DATA_DIR) / "corpus" / picture.name);
    }
    ASSERT_GT(live_.size(), 512u);
    scanOptions_.rawTypeIds = RawTypeCatalogue::Instance().AllTypeIds();
  }

  // The flow with the volume listed: its tree, with the carved files of unused clusters.
  void BuildVolume() {
    ScanAndBuildRequest request;
    request.device = disk_.get();
    request.volumes.push_back({3, 0, disk_->GetSectorCount()});
    result_ = RunScanAndBuild(scanOptions_, request, nullptr);
    ASSERT_TRUE(result_.root);
    volume_ = ChildNamed(result_.root.get(), "1 NTFS");
    ASSERT_NE(volume_, nullptr) << "no NTFS tree was built";
  }

  void TearDown() override {
    if (!destination_.empty()) fs::remove_all(destination_);
  }

  // Writes the volume's tree out and returns the hash of every file below its "Raw Files".
  std::multiset<std::string> RecoverCarvedHashes() {
    destination_ =
        fs::temp_directory_path() /
        ("velmora_ntfs_carve_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::remove_all(destination_);
    fs::create_directories(destination_);
    auto* root = static_cast<CFileSystemNode*>(volume_);
    root->ApplyCheckState(root, false, CHECK_FULL);
    RecordingRecoverCallback callback;
    NtfsRecordReaderAdapter reader(disk_.get());
    RecoveryJob job;
    job.callback = &callback;
    job.device = disk_.get();
    job.root = volume_;
    job.destination = destination_.string();
    job.recordReader = &reader;
    EXPECT_TRUE(RecoverVolume(&job));
    EXPECT_EQ(job.filesFailed, 0u);
    std::multiset<std::string> hashes;
    const fs::path raw = fs::path(job.createdFolder) / "Raw Files";
    if (!fs::is_directory(raw)) return hashes;
    for (const auto& entry : fs::recursive_directory_iterator(raw)) {
      if (!entry.is_regular_file()) continue;
      hashes.insert(Sha256Hex(ReadWhole(entry.path())));
    }
    return hashes;
  }

  ScanOptions scanOptions_;
  std::unique_ptr<MemoryDev> disk_;
  std::vector<Picture> pictures_;
  std::vector<uint8_t> live_;  // the live picture's bytes
  ScanAndBuildResult result_;
  CFileNode* volume_ = nullptr;
  fs::path destination_;
};

TEST_F(NtfsCarveFlowTest, DeletedPicturesComeBackCarvedAndTheLiveOneDoesNot) {
  BuildVolume();
  // The premise of the image: the MFT no longer names the deleted pictures, the live one is
  // listed as a live file.
  for (CFileNode* child = volume_->firstChild; child != nullptr; child = child->nextSibling) {
    EXPECT_EQ(NameOf(child).rfind("deleted_", 0), std::string::npos) << NameOf(child);
  }
  CFileNode* live = ChildNamed(volume_, "photo_live.jpg");
  ASSERT_NE(live, nullptr);
  EXPECT_EQ(live->GetProperties()->GetState() & FILE_STATE_DELETED, 0);

  CFileNode* raw = ChildNamed(volume_, "Raw Files");
  ASSERT_NE(raw, nullptr) << "the volume has no carved-files branch";
  const size_t listed = CountFiles(raw);

  const auto hashes = RecoverCarvedHashes();
  EXPECT_EQ(hashes.size(), listed);
  for (const Picture& picture : pictures_) {
    SCOPED_TRACE(picture.name);
    EXPECT_EQ(hashes.count(picture.sha256), picture.carved ? 1u : 0u);
  }
  // Nor does any carved file start in the live picture's clusters, whatever its length.
  EXPECT_FALSE(
      AnyCarvedFileStartsWith(raw, *disk_, std::vector<uint8_t>(live_.begin(), live_.begin() + 512)));
}

// The control: with no volume to build, the carved files are listed without a cluster-use
// map, and then the live picture is carved like the others. Its absence above comes from
// its clusters being in use, not from the carver missing it. The source lists one volume
// that matches nothing found, so the found NTFS volume is not rebuilt.
TEST_F(NtfsCarveFlowTest, WithoutTheVolumeTheLivePictureIsCarvedToo) {
  ScanAndBuildRequest request;
  request.device = disk_.get();
  request.volumes = {VolumeEntry{FS_FAT32, 1, 8}};
  result_ = RunScanAndBuild(scanOptions_, request, nullptr);
  ASSERT_TRUE(result_.root);
  ASSERT_EQ(ChildNamed(result_.root.get(), "1 NTFS"), nullptr);
  CFileNode* raw = ChildNamed(result_.root.get(), "Raw Files");
  ASSERT_NE(raw, nullptr);
  EXPECT_TRUE(AnyCarvedFileStartsWith(raw, *disk_, live_));
}

}  // namespace
}  // namespace velmora::test
