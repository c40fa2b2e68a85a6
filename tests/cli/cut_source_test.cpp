// A source cut short, as a `dd` copy that stopped leaves it: the volume's table entry and
// boot sector still claim the whole size. The volume is opened all the same, with a
// warning, and every file that lies wholly in the part that was copied comes back byte for
// byte; a file whose data runs past the cut is marked damaged in the tree, on standard error
// and in the saved-files report, and the run ends with status 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "run_velmora.h"
#include "support/image_fixture.h"
#include "temp_dir.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

struct FoundFile {
  std::string path;  // in the tree, from the volume root: "/1 FAT32/DCIM/IMG_0001.JPG"
  int64_t size = 0;
  int64_t offset = 0;  // of its first extent on the source; -1 when that is a hole or in the record
  bool damaged = false;
};

std::vector<FoundFile> FilesWithOffsets(const Json& node, const std::string& path) {
  std::vector<FoundFile> files;
  if (node.contains("children")) {
    for (const auto& child : node["children"]) {
      auto below = FilesWithOffsets(child, path + "/" + child["name"].get<std::string>());
      files.insert(files.end(), below.begin(), below.end());
    }
  } else if (node["size"].get<int64_t>() > 0) {
    const int64_t offset = node["sourceOffset"].is_number() ? node["sourceOffset"].get<int64_t>() : -1;
    files.push_back({path, node["size"].get<int64_t>(), offset, node.value("damaged", false)});
  }
  return files;
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Whether a line of `text` starts with `prefix` and names `name`.
bool HasLine(const std::string& text, const std::string& prefix, const std::string& name) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(prefix, 0) == 0 && line.find(name) != std::string::npos) return true;
  }
  return false;
}

struct CutCase {
  const char* name;
  const char* image;
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class CutSourceTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutSourceTest, TheVolumeIsRebuiltAndTheFilesThatWereCopiedComeBackWhole) {
  const CutCase& c = GetParam();
  ImageFixture image(c.image);
  ASSERT_TRUE(image.Ok()) << image.Error();
  const CommandResult scan = RunVelmora("scan " + Quote(image.Path()) + " -q --no-raw --json -");
  ASSERT_EQ(scan.status, 0) << scan.err;
  std::vector<FoundFile> files = FilesWithOffsets(Json::parse(scan.out)["tree"], "");
  std::erase_if(files, [](const FoundFile& f) { return f.offset < 0; });
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.offset < b.offset; });
  ASSERT_GT(files.size(), 4u);
  // Cut inside the data of a file in the middle: the files before it were copied whole.
  const FoundFile& middle = files[files.size() / 2];
  const int64_t cut = (middle.offset + std::min<int64_t>(middle.size / 2, 4096)) / 512 * 512;
  ASSERT_LT(cut, static_cast<int64_t>(fs::file_size(image.Path())));

  TempDir whole(std::string("cut-whole-") + c.name);
  ASSERT_EQ(RunVelmora("recover " + Quote(image.Path()) + " -q --no-raw --to " + Quote(whole.Path())).status,
            0);
  TempDir work(std::string("cut-") + c.name);
  const fs::path cutImage = work.Path() / "cut.img";
  fs::copy_file(image.Path(), cutImage);
  fs::resize_file(cutImage, static_cast<uintmax_t>(cut));

  const CommandResult info = RunVelmora("info " + Quote(cutImage.string()) + " --json -");
  ASSERT_EQ(info.status, 0) << info.err;
  const Json partitions = Json::parse(info.out)["partitions"];
  ASSERT_FALSE(partitions.empty());
  EXPECT_GT(partitions.back()["missingSectors"].get<int64_t>(), 0) << info.out;

  // The files of the copied part are whole; those that run past the cut are damaged, not
  // passed off as whole with zeros where their data is missing. A file's first extent and its
  // size tell which part it lies in (the files here are stored in one piece, or with holes
  // after their first extent).
  const CommandResult cutScan = RunVelmora("scan " + Quote(cutImage.string()) + " -q --no-raw --json -");
  ASSERT_EQ(cutScan.status, 0) << cutScan.err;
  std::map<std::string, bool> damaged;  // by path in the tree
  for (const FoundFile& f : FilesWithOffsets(Json::parse(cutScan.out)["tree"], "")) {
    if (f.offset >= 0) {
      EXPECT_EQ(f.damaged, f.offset + f.size > cut) << f.path;
    }
    damaged[f.path] = f.damaged;
  }
  ASSERT_GT(std::count_if(damaged.begin(), damaged.end(), [](const auto& f) { return f.second; }), 0);

  // The save marks the same files, in the report and on standard error.
  TempDir saved(std::string("cut-saved-") + c.name);
  const CommandResult r =
      RunVelmora("recover " + Quote(cutImage.string()) + " -q --no-raw --to " + Quote(saved.Path()));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("past the end of the source, which was cut short"), std::string::npos) << r.err;
  std::ifstream reportFile(saved.Path() / "report.json");
  const Json report = Json::parse(reportFile);
  for (const auto& entry : report["files"]) {
    const std::string path = entry["originalPath"].get<std::string>();
    const auto found = damaged.find(path);
    EXPECT_EQ(entry["damaged"].get<bool>(), found != damaged.end() && found->second) << path;
    if (entry["damaged"].get<bool>()) {
      const std::string name = fs::path(path).filename().string();
      EXPECT_TRUE(HasLine(r.err, "velmora: damaged: ", name)) << name << "\n" << r.err;
    }
  }
  size_t checked = 0;
  for (const FoundFile& f : files) {
    if (f.offset + f.size > cut) continue;
    SCOPED_TRACE(f.path);
    const fs::path inWhole = whole.Path() / f.path.substr(1);
    const fs::path inCut = saved.Path() / f.path.substr(1);
    ASSERT_TRUE(fs::exists(inCut));
    EXPECT_EQ(ReadFile(inCut), ReadFile(inWhole));
    ++checked;
  }
  EXPECT_GE(checked, files.size() / 2);
}

INSTANTIATE_TEST_SUITE_P(Images, CutSourceTest,
                         ::testing::Values(CutCase{"Fat32CardWithPartitionTable", "demo/card.img.gz"},
                                           CutCase{"BareNtfsVolume", "ntfs/ntfs_files.img.gz"},
                                           CutCase{"BareExfatVolume", "exfat/exfat_files.img.gz"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct CutAtDataCase {
  const char* name;
  const char* image;       // a bare volume
  const char* fileSystem;  // as `info` names it
};

void PrintTo(const CutAtDataCase& c, std::ostream* os) { *os << c.name; }

class CutAtDataTest : public ::testing::TestWithParam<CutAtDataCase> {};

uint32_t Le(const std::string& bytes, size_t at, size_t size) {
  uint32_t value = 0;
  for (size_t i = 0; i < size; ++i)
    value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
  return value;
}

// The first sector of the volume's data: the cluster heap of exFAT (boot sector offset 88),
// the sector after the root folder of FAT12/16.
int64_t FirstDataSector(const std::string& boot) {
  if (boot.compare(3, 8, "EXFAT   ") == 0) return Le(boot, 88, 4);
  const uint32_t reserved = Le(boot, 14, 2);
  const uint32_t fats = Le(boot, 16, 1);
  const uint32_t rootEntries = Le(boot, 17, 2);
  const uint32_t fatSectors = Le(boot, 22, 2);
  return reserved + int64_t{fats} * fatSectors + (rootEntries * 32 + 511) / 512;
}

// A copy that stopped where the volume's data begins: the volume is listed all the same,
// with the cut-source warning, whatever its type.
TEST_P(CutAtDataTest, TheVolumeIsListedWithTheCutWarning) {
  const CutAtDataCase& c = GetParam();
  ImageFixture image(c.image);
  ASSERT_TRUE(image.Ok()) << image.Error();
  const std::string bytes = ReadFile(image.Path());
  const int64_t cut = FirstDataSector(bytes.substr(0, 512)) * 512;
  ASSERT_GT(cut, 0);
  ASSERT_LT(cut, static_cast<int64_t>(bytes.size()));
  TempDir work(std::string("cut-at-data-") + c.name);
  const fs::path cutImage = work.Path() / "cut.img";
  std::ofstream(cutImage, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(cut));

  const CommandResult info = RunVelmora("info " + Quote(cutImage.string()) + " --json -");
  ASSERT_EQ(info.status, 0) << info.err;
  const Json partitions = Json::parse(info.out)["partitions"];
  ASSERT_EQ(partitions.size(), 1u) << info.out;
  EXPECT_EQ(partitions[0]["fileSystem"], c.fileSystem);
  EXPECT_EQ(partitions[0]["missingSectors"].get<int64_t>(), static_cast<int64_t>(bytes.size() - cut) / 512);
  const CommandResult scan = RunVelmora("scan " + Quote(cutImage.string()) + " -q --no-raw");
  EXPECT_NE(scan.err.find("past the end of the source, which was cut short"), std::string::npos) << scan.err;
}

INSTANTIATE_TEST_SUITE_P(
    Images, CutAtDataTest,
    ::testing::Values(CutAtDataCase{"BareExfatVolume", "exfat/exfat_files.img.gz", "exFAT"},
                      CutAtDataCase{"BareFat16Volume", "failing/folder_fat16.img.gz", "FAT16"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora::test
