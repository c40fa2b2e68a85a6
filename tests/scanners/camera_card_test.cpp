// Whole camera cards made by tools/make_camera_card.sh with the real tools (mkfs.vfat and
// mtools, mkfs.exfat and exfat-fuse, mkntfs and ntfs-3g), folders of 500, 1,000 and 5,000
// entries at every cluster size from 512 bytes to 128 KiB, some files deleted. On such an
// intact volume the tree lists exactly what the file system holds: every existing file once
// with its path, size, content and time, every deleted file as deleted, nothing invented,
// nothing doubled. The truth the script recorded is checked against The Sleuth Kit's
// tsk_recover, the command line's JSON against the tree, and the counters against the files
// listed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "app/scan_and_build_flow.h"
#include "app/scan_setup.h"
#include "filetree/check_counters.h"
#include "filetree/file_system_node.h"
#include "raw/raw_type_catalogue.h"
#include "scan/scan_options.h"
#include "storage/devices/disk_dev.h"
#include "storage/tables/file_system_type.h"
#include "support/sha256.h"
#include "support/tree_dump.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

struct CardCase {
  const char* card;
  FileSystemType type;
};

void PrintTo(const CardCase& c, std::ostream* os) { *os << c.card; }

// A temporary folder, removed with what it holds.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "velmora-card-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

std::string Quote(const std::string& word) {
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

CFileNode* VolumeOfType(CFileNode* root, int32_t type) {
  for (CFileNode* c = root->firstChild; c != nullptr; c = c->nextSibling) {
    if (c->IsFileSystemNode() && c->GetFileSystemType() == type) return c;
  }
  return nullptr;
}

// The files of a `scan --json` tree below the volume's root, by state.
void CountJsonFiles(const nlohmann::json& node, std::map<std::string, size_t>& states, size_t& files) {
  if (!node.contains("children")) {
    ++states[node.value("state", "")];
    ++files;
    return;
  }
  for (const auto& child : node["children"]) CountJsonFiles(child, states, files);
}

// Every carving type selected, as the command line and the wizard start.
class CameraCardTest : public ::testing::TestWithParam<CardCase> {
 protected:
  void SetUp() override { scanOptions_.rawTypeIds = RawTypeCatalogue::Instance().AllTypeIds(); }

  ScanOptions scanOptions_;
};

TEST_P(CameraCardTest, TreeListsExactlyWhatTheCardHolds) {
  const CardCase& c = GetParam();
  TempFolder work;
  ASSERT_FALSE(work.Path().empty());
  const std::string make = "bash " + Quote(std::string(VELMORA_SOURCE_DIR) + "/tools/make_camera_card.sh") +
                           " " + c.card + " " + Quote(work.Path().string()) + " >/dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0) << make;
  const fs::path image = work.Path() / "card.img";
  bool truthRead = false;
  const TreeDump truth = ReadTreeDump((work.Path() / "card.truth.tsv").string(), &truthRead);
  ASSERT_TRUE(truthRead);
  ASSERT_FALSE(truth.empty());

  // The truth holds what The Sleuth Kit reads of the live files, no more and no less.
  const fs::path tsk = work.Path() / "tsk";
  const std::string recover =
      "tsk_recover -a " + Quote(image.string()) + " " + Quote(tsk.string()) + " >/dev/null";
  ASSERT_EQ(std::system(recover.c_str()), 0);
  std::map<std::string, std::string> tskFiles;
  for (const auto& entry : fs::recursive_directory_iterator(tsk)) {
    const std::string path = fs::relative(entry.path(), tsk).string();
    if (entry.is_regular_file() && path[0] != '$') tskFiles[path] = FileSha256Hex(entry.path());
  }
  std::map<std::string, std::string> truthLive;
  for (const TreeDumpLine& l : truth) {
    if (l.state == "existing") truthLive[l.path] = l.sha256;
  }
  EXPECT_EQ(tskFiles, truthLive);

  // The tree the scan-and-build flow builds, as the wizard gets it.
  CDiskDev device(image.string());
  ASSERT_GT(device.GetSectorCount(), 0);
  ScanAndBuildRequest request;
  request.device = &device;
  request.volumes = {{c.type, 0, device.GetSectorCount()}};
  ScanAndBuildResult result = RunScanAndBuild(scanOptions_, request, nullptr);
  ASSERT_NE(result.root, nullptr);
  CFileNode* volume = VolumeOfType(result.root.get(), c.type);
  ASSERT_NE(volume, nullptr) << "no tree of the card's volume";
  const TreeDump built = DumpTree(volume, &device);
  const TreeDumpDifferences differences = CompareTreeDumps(truth, built);
  EXPECT_TRUE(differences.Empty()) << differences.Text();

  // The files the user can save are the files listed.
  CheckCounters counters;
  static_cast<CFileSystemNode*>(result.root.get())->GetCheckCounters(&counters);
  EXPECT_EQ(counters.fileCount, DumpTree(result.root.get(), &device).size());

  // The command line lists the same files in the same states, and its summary counts them.
  const fs::path json = work.Path() / "scan.json";
  const std::string scan = Quote(VELMORA_EXECUTABLE) + " scan " + Quote(image.string()) + " --quiet --json " +
                           Quote(json.string()) + " >/dev/null";
  ASSERT_EQ(std::system(scan.c_str()), 0);
  std::ifstream in(json);
  const nlohmann::json out = nlohmann::json::parse(in, nullptr, false);
  ASSERT_FALSE(out.is_discarded());
  std::map<std::string, size_t> jsonStates;
  size_t jsonFiles = 0;
  CountJsonFiles(out["tree"], jsonStates, jsonFiles);
  std::map<std::string, size_t> builtStates;
  for (const TreeDumpLine& l : DumpTree(result.root.get(), &device))
    ++builtStates[l.state.substr(0, l.state.find(','))];
  EXPECT_EQ(jsonStates, builtStates);
  EXPECT_EQ(out["summary"]["files"].get<size_t>(), jsonFiles);
}

INSTANTIATE_TEST_SUITE_P(Cards, CameraCardTest,
                         ::testing::Values(
                             // The smallest card of the fault: 450 photos of 100 to 220 KB on
                             // 1 GiB, where the carved photos' starts agree with others' in
                             // the low 16 bits of their sector numbers.
                             CardCase{"fat32_issue", FS_FAT32}, CardCase{"fat32_512", FS_FAT32},
                             CardCase{"fat32_4k", FS_FAT32}, CardCase{"fat32_32k", FS_FAT32},
                             CardCase{"fat32_64k", FS_FAT32}, CardCase{"fat16_32k", FS_FAT16},
                             CardCase{"fat16_64k", FS_FAT16}, CardCase{"fat12_4k", FS_FAT12},
                             CardCase{"exfat_4k", FS_EXFAT}, CardCase{"exfat_128k", FS_EXFAT},
                             CardCase{"ntfs_10000", FS_NTFS}),
                         [](const auto& info) { return std::string(info.param.card); });

}  // namespace
}  // namespace velmora::test
