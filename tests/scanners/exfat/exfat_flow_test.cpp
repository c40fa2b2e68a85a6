// The scan-and-build flow end to end over the exFAT images of tools/make_exfat_images.sh:
// the whole-device scan finds each volume (from its boot region, or from its root directory
// and up-case table when the boot regions and the partition table are gone), its tree is
// built and the recovery writer brings every live file and every deleted file whose clusters
// are intact back with its content, path and modification time.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/scan_setup.h"
#include "scan/scan_context.h"
#include "scanners/exfat/exfat_search_controller.h"
#include "scanners/fat/fat_search_test_support.h"
#include "support/memory_dev.h"

namespace velmora::test {
namespace {

struct FlowCase {
  const char* name;
  int deviceType;
  std::vector<VolumeEntry> volumes;
  bool buildUnmatched;
};

void PrintTo(const FlowCase& c, std::ostream* os) { *os << c.name; }

std::unique_ptr<MemoryDev> LoadExFATImage(const std::string& name, int deviceType) {
  auto image = LoadImage("exfat/" + name + ".img.gz");
  if (image == nullptr) return nullptr;
  return std::make_unique<MemoryDev>(std::move(image->Bytes()), deviceType);
}

CFileNode* FirstExFATVolume(CFileNode* root) {
  for (CFileNode* c = root->firstChild; c != nullptr; c = c->nextSibling) {
    if (c->IsFileSystemNode() && c->GetFileSystemType() == FS_EXFAT) return c;
  }
  return nullptr;
}

class ExFATFlowTest : public ::testing::TestWithParam<FlowCase> {};

TEST_P(ExFATFlowTest, RecoveredFilesMatchGoldenDump) {
  const FlowCase& c = GetParam();
  auto device = LoadExFATImage(c.name, c.deviceType);
  ASSERT_NE(device, nullptr);
  ScanAndBuildRequest request;
  request.device = device.get();
  request.volumes = c.volumes;
  request.buildUnmatched = c.buildUnmatched;
  ScanAndBuildResult result = RunScanAndBuild(ScanOptions{}, request, nullptr);
  ASSERT_NE(result.root, nullptr);
  CFileNode* volume = FirstExFATVolume(result.root.get());
  ASSERT_NE(volume, nullptr) << "no exFAT tree was built";

  ScratchFolder destination;
  const fs::path folder = RecoverWholeVolume(static_cast<CFileSystemNode*>(result.root.get()), volume,
                                             device.get(), destination.Path());
  const auto written = ReadWrittenTree(folder);
  for (const GoldenFile& g : ReadGoldenDump(c.name, "exfat")) {
    if (g.sha256 == "-" || g.state == "deleted-fragmented") continue;
    SCOPED_TRACE(g.state + " " + g.path);
    const auto it = written.find(g.path);
    ASSERT_NE(it, written.end()) << "not recovered";
    EXPECT_EQ(Sha256Hex(it->second.content), g.sha256);
    EXPECT_EQ(static_cast<int64_t>(it->second.content.size()), g.size);
    EXPECT_EQ(it->second.mtime, UnixTimeOf(g.mtime));
  }
}

const FlowCase kFlowCases[] = {
    {"exfat_files", DEV_VOLUME, {{FS_EXFAT, 0, 32768}}, false},
    {"exfat_mbr", DEV_DISK, {{FS_EXFAT, 2048, 20480}}, false},
    {"exfat_gpt", DEV_DISK, {{FS_EXFAT, 2048, 20480}}, false},
    {"exfat_zeroed", DEV_DISK, {}, true},
};

INSTANTIATE_TEST_SUITE_P(Images, ExFATFlowTest, ::testing::ValuesIn(kFlowCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The scan alone: where each card's volume is found, and from what.
struct FindCase {
  const char* name;
  const char* image;
  int64_t zeroFrom;  // sectors [zeroFrom, zeroFrom + zeroCount) are zeroed first
  int64_t zeroCount;
  uint64_t start;
  uint64_t sectors;  // 0: not checked
};

void PrintTo(const FindCase& c, std::ostream* os) { *os << c.name; }

class ExFATFindTest : public ::testing::TestWithParam<FindCase> {};

TEST_P(ExFATFindTest, FindsTheVolume) {
  const FindCase& c = GetParam();
  auto device = LoadExFATImage(c.image, DEV_DISK);
  ASSERT_NE(device, nullptr);
  std::fill_n(device->Sector(c.zeroFrom), c.zeroCount * SECTOR_SIZE, 0);
  ScanAndBuildRequest request;
  request.device = device.get();
  ScanContext context;
  ControllerList controllers;
  controllers.push_back(std::make_unique<CExFATSearchController>(context));
  const ScanAndBuildResult result = BuildRootFileNode(context, request, std::move(controllers), nullptr);
  ASSERT_EQ(result.candidates.size(), 1u);
  const CandidateSummary& found = result.candidates[0];
  EXPECT_EQ(found.fileSystemType, FS_EXFAT);
  EXPECT_TRUE(found.selected);
  EXPECT_EQ(found.startSector, c.start);
  if (c.sectors != 0) {
    EXPECT_EQ(found.sectorCount, c.sectors);
  }
}

const FindCase kFindCases[] = {
    {"MainBootRegion", "exfat_mbr", 0, 1, 2048, 20480},
    // The main region zeroed: the backup 12 sectors later places the volume.
    {"BackupBootRegion", "exfat_mbr", 2048, 12, 2048, 20480},
    // Both regions gone: the root directory and up-case table place the heap; the volume's
    // own start went with its boot sector, and its FAT (2,048 sectors in) stands in.
    {"NoBootRegion", "exfat_zeroed", 0, 1, 4096, 0},
};

INSTANTIATE_TEST_SUITE_P(Images, ExFATFindTest, ::testing::ValuesIn(kFindCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora::test
