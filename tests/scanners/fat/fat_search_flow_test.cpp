// The whole-device search end to end: the scan-and-build flow with the controllers the
// options make, over real images, then the recovery writer into a temporary folder, compared
// with the golden dumps of tools/make_fat_images.sh and tools/make_fat_scan_images.sh.
#include <gtest/gtest.h>

#include "app/scan_setup.h"
#include "fat_search_test_support.h"
#include "scanners/fat/fat_search_controller.h"

namespace velmora::test {
namespace {

struct FlowCase {
  const char* name;
  int deviceType;
  std::vector<VolumeEntry> volumes;
  bool buildUnmatched;
  FileSystemType type;
  bool namesKept;      // every folder name survives: paths must match exactly
  bool expectLostDir;  // orphaned directories hang in "LOST DIR" (an empty one is tidied away)
  // Whether files that were live when the image was made are live in the rebuilt tree: yes
  // when the volume's FAT still holds their chains, no after a reformat emptied it.
  bool liveStaysLive;
};

void PrintTo(const FlowCase& c, std::ostream* os) { *os << c.name; }

CFileNode* FirstVolumeOfType(CFileNode* root, FileSystemType type) {
  for (CFileNode* c = root->firstChild; c != nullptr; c = c->nextSibling) {
    if (c->IsFileSystemNode() && c->GetFileSystemType() == type) return c;
  }
  return nullptr;
}

// Whether each file of the volume is deleted, by its path below the volume as written.
std::map<std::string, bool> DeletedByPath(CFileNode* volume) {
  std::map<std::string, bool> out;
  std::vector<std::pair<CFileNode*, std::string>> stack{{volume, ""}};
  while (!stack.empty()) {
    auto [n, path] = stack.back();
    stack.pop_back();
    for (CFileNode* c = n->firstChild; c != nullptr; c = c->nextSibling) {
      const std::string childPath = path.empty() ? NameOf(c) : path + "/" + NameOf(c);
      if (c->IsDirectory()) {
        stack.push_back({c, childPath});
      } else {
        out[childPath] = (c->GetProperties()->GetState() & FILE_STATE_DELETED) != 0;
      }
    }
  }
  return out;
}

bool TreeHasFolder(CFileNode* root, const std::string& name) {
  std::vector<CFileNode*> stack{root};
  while (!stack.empty()) {
    CFileNode* n = stack.back();
    stack.pop_back();
    for (CFileNode* c = n->firstChild; c != nullptr; c = c->nextSibling) {
      if (c->IsDirectory() && (NameOf(c) == name || (name == "DIR<n>" && IsReconstructedName(NameOf(c))))) {
        return true;
      }
      stack.push_back(c);
    }
  }
  return false;
}

class FATSearchFlowTest : public ::testing::TestWithParam<FlowCase> {};

TEST_P(FATSearchFlowTest, RecoveredFilesMatchGoldenDump) {
  const FlowCase& c = GetParam();
  auto device = LoadImageAs(c.name, c.deviceType);
  ASSERT_NE(device, nullptr);
  ScanAndBuildRequest request;
  request.device = device.get();
  request.volumes = c.volumes;
  request.buildUnmatched = c.buildUnmatched;
  ScanAndBuildResult result = RunScanAndBuild(ScanOptions{}, request, nullptr);
  ASSERT_NE(result.root, nullptr);
  CFileNode* volume = FirstVolumeOfType(result.root.get(), c.type);
  ASSERT_NE(volume, nullptr) << "no tree of the expected type was built";

  ScratchFolder destination;
  const fs::path folder = RecoverWholeVolume(static_cast<CFileSystemNode*>(result.root.get()), volume,
                                             device.get(), destination.Path());
  const auto written = ReadWrittenTree(folder);
  const auto deleted = DeletedByPath(volume);
  for (const GoldenFile& g : ReadGoldenDump(c.name)) {
    if (g.state == "overwritten") continue;
    SCOPED_TRACE(g.state + " " + g.path);
    const WrittenFile* match = nullptr;
    std::string matchedPath;
    for (const auto& [path, file] : written) {
      const bool pathOk = c.namesKept ? path == g.path : PathsAgree(path, g.path);
      if (pathOk && Sha256Hex(file.content) == g.sha256) {
        match = &file;
        matchedPath = path;
        break;
      }
    }
    ASSERT_NE(match, nullptr) << "not recovered with its content";
    EXPECT_EQ(static_cast<int64_t>(match->content.size()), g.size);
    EXPECT_EQ(match->mtime, UnixTimeOf(g.mtime)) << matchedPath;
    ASSERT_TRUE(deleted.count(matchedPath)) << matchedPath;
    EXPECT_EQ(deleted.at(matchedPath), g.state == "deleted" || !c.liveStaysLive) << matchedPath;
  }
  if (!c.namesKept) {
    EXPECT_TRUE(TreeHasFolder(volume, "DIR<n>"));
  }
  EXPECT_EQ(TreeHasFolder(volume, "LOST DIR"), c.expectLostDir);
}

const FlowCase kFlowCases[] = {
    {"floppy_fat12", DEV_VOLUME, {{FS_FAT12, 0, 2880}}, false, FS_FAT12, true, false, true},
    {"card_fat16", DEV_VOLUME, {{FS_FAT16, 0, 65536}}, false, FS_FAT16, true, false, true},
    {"mbr_fat32", DEV_DISK, {{FS_FAT32, 8192, 90112}}, false, FS_FAT32, true, false, true},
    {"bare_fat32", DEV_VOLUME, {{FS_FAT32, 0, 143360}}, false, FS_FAT32, true, false, true},
    {"reformatted_fat16", DEV_VOLUME, {{FS_FAT16, 0, 65536}}, false, FS_FAT16, false, false, false},
    // Boot sectors and table gone, FATs intact: they are found in front of the data area.
    {"zeroed_fat32", DEV_DISK, {}, true, FS_FAT32, false, true, true},
};

INSTANTIATE_TEST_SUITE_P(Images, FATSearchFlowTest, ::testing::ValuesIn(kFlowCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Without --lost, a card whose boot sectors and partition table are gone lists no volume at
// all, so the volume found from its directories is rebuilt anyway, and the result says it was
// found without a partition table.
TEST(FATSearchFlow, ZeroedCardIsRebuiltWhenNothingIsListed) {
  auto device = LoadImageAs("zeroed_fat32", DEV_DISK);
  ASSERT_NE(device, nullptr);
  ScanAndBuildRequest request;
  request.device = device.get();
  ScanAndBuildResult result = RunScanAndBuild(ScanOptions{}, request, nullptr);
  ASSERT_NE(result.root, nullptr);
  EXPECT_NE(FirstVolumeOfType(result.root.get(), FS_FAT32), nullptr);
  EXPECT_EQ(result.rebuiltWithoutTable, 1);
  bool foundFromDirectories = false;
  for (const CandidateSummary& s : result.candidates) {
    if (s.fileSystemType == FS_FAT32 && s.selected) foundFromDirectories = true;
  }
  EXPECT_TRUE(foundFromDirectories);
}

}  // namespace
}  // namespace velmora::test
