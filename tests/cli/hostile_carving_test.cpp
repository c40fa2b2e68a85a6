// Carving hostile images made by tools/make_hostile_carving_images.sh from real compressors
// and ImageMagick: decompression bombs are given up on instead of being inflated, and
// pictures whose headers claim to run past the device's end stop at the next claimed file
// (or where their headers prove they end) instead of each running to the device's end.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "run_velmora.h"
#include "temp_dir.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

struct CarvedFile {
  std::string name;
  int64_t size = 0;
};

void CollectFiles(const nlohmann::json& node, std::vector<CarvedFile>* files) {
  if (node.contains("children")) {
    for (const auto& child : node["children"]) CollectFiles(child, files);
    return;
  }
  files->push_back({node["name"].get<std::string>(), node["size"].get<int64_t>()});
}

bool EndsWith(const std::string& name, const std::string& suffix) {
  return name.size() >= suffix.size() &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

class HostileCarving : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<TempDir>("hostile-carving");
    const std::string make =
        Quote(std::string(VELMORA_SOURCE_DIR) + "/tools/make_hostile_carving_images.sh") + " " +
        Quote(dir_->Path().string()) + " >/dev/null 2>&1";
    made_ = std::system(make.c_str()) == 0;
  }
  static void TearDownTestSuite() { dir_.reset(); }

  // The carved files `velmora scan IMAGE --raw-only --json -` lists.
  static std::vector<CarvedFile> Carved(const std::string& image) {
    const CommandResult r =
        RunVelmora("scan " + Quote((dir_->Path() / image).string()) + " --raw-only --json -");
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<CarvedFile> files;
    if (r.status == 0) CollectFiles(nlohmann::json::parse(r.out)["tree"], &files);
    return files;
  }

  static std::unique_ptr<TempDir> dir_;
  static bool made_;
};

std::unique_ptr<TempDir> HostileCarving::dir_;
bool HostileCarving::made_ = false;

// 64 bzip2 streams, 4 gzip members and 4 xz streams, each of 200 MB of zeros: none is
// inflated to its end. bzip2 and xz streams whose end cannot be proven are not listed; a
// gzip member is cut at the size limit, and so at the next claimed file.
TEST_F(HostileCarving, DecompressionBombsAreGivenUp) {
  ASSERT_TRUE(made_) << "tools/make_hostile_carving_images.sh failed";
  int gzip = 0;
  for (const CarvedFile& file : Carved("bombs.img")) {
    EXPECT_FALSE(EndsWith(file.name, ".BZ2")) << file.name << " " << file.size;
    EXPECT_FALSE(EndsWith(file.name, ".XZ")) << file.name << " " << file.size;
    if (EndsWith(file.name, ".GZ")) {
      ++gzip;
      EXPECT_EQ(file.size, 256 * 1024) << file.name;
    }
  }
  EXPECT_EQ(gzip, 4);
}

// 128 BMPs whose file size field claims 2 GiB: each is as long as its headers prove.
TEST_F(HostileCarving, APictureEndsWhereItsHeadersProve) {
  ASSERT_TRUE(made_) << "tools/make_hostile_carving_images.sh failed";
  const auto picture = static_cast<int64_t>(fs::file_size(dir_->Path() / "bmp_every_64k.bmp"));
  const std::vector<CarvedFile> files = Carved("bmp_every_64k.img");
  EXPECT_EQ(files.size(), 128u);
  for (const CarvedFile& file : files) EXPECT_EQ(file.size, picture) << file.name;
}

// 128 RLE BMPs whose file and image sizes both claim 2 GiB: nothing bounds them but the
// next claimed file, where each ends; together they list the device's 8 MiB, not 541 MB.
TEST_F(HostileCarving, AFileClaimingBytesPastTheDeviceEndsAtTheNextClaimedFile) {
  ASSERT_TRUE(made_) << "tools/make_hostile_carving_images.sh failed";
  const std::vector<CarvedFile> files = Carved("rle_bmp_every_64k.img");
  EXPECT_EQ(files.size(), 128u);
  int64_t total = 0;
  for (const CarvedFile& file : files) {
    EXPECT_EQ(file.size, 64 * 1024) << file.name;
    total += file.size;
  }
  EXPECT_EQ(total, 8 << 20);
}

}  // namespace
}  // namespace velmora::test
