// FAT32 cards at every cluster size a camera or an SD card uses (4, 16, 32 and 64 KiB) whose
// two boot sectors are gone but whose FATs and folders are left: `velmora recover` with no
// flags rebuilds the volume from the folders and brings every file back with its exact
// content, the files of sub-folders under their folders and names. The cards are made when
// the test runs by tools/make_fat_cluster_size_cards.sh (sparse: at 64 KiB clusters FAT32
// needs 4 GiB).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "run_velmora.h"
#include "support/sha256.h"
#include "temp_dir.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

class ClusterSizeCardTest : public ::testing::TestWithParam<int> {};

TEST_P(ClusterSizeCardTest, EveryFileComesBackFromTheFoldersAlone) {
  const std::string kib = std::to_string(GetParam());
  TempDir work("clusters-" + kib);
  ASSERT_FALSE(work.Path().empty());
  const std::string make = std::string(VELMORA_TOOLS_DIR) + "/make_fat_cluster_size_cards.sh " +
                           Quote(work.Path().string()) + " " + kib + " >" +
                           Quote((work.Path() / "make.log").string()) + " 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0)
      << "tools/make_fat_cluster_size_cards.sh failed: see " << (work.Path() / "make.log");
  const fs::path card = work.Path() / ("clusters_fat32_" + kib + "k.img");
  const fs::path to = work.Path() / "saved";
  const CommandResult r =
      RunVelmora("recover " + Quote(card.string()) + " -q --no-raw --to " + Quote(to.string()));
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  // What came back, by content: the path below the volume's folder.
  std::multimap<std::string, std::string> saved;
  for (const auto& e : fs::recursive_directory_iterator(to)) {
    if (!e.is_regular_file() || e.path().filename().string().starts_with("report")) continue;
    const std::string relative = fs::relative(e.path(), to).string();
    saved.emplace(FileSha256Hex(e.path()), relative.substr(relative.find('/') + 1));
  }
  std::ifstream in(work.Path() / "clusters_fat32.tsv");
  ASSERT_TRUE(in);
  int files = 0;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string path, size, hash;
    std::getline(fields, path, '\t');
    std::getline(fields, size, '\t');
    std::getline(fields, hash, '\t');
    ++files;
    SCOPED_TRACE(path);
    const auto [from, until] = saved.equal_range(hash);
    ASSERT_NE(from, until) << "did not come back with its content";
    // The root's own entry is gone with the boot sector, so its files come back in a
    // made-up folder; every other file keeps its folders and name.
    if (path.find('/') == std::string::npos) continue;
    bool named = false;
    for (auto it = from; it != until; ++it) named = named || it->second == path;
    EXPECT_TRUE(named) << "came back as " << from->second;
  }
  EXPECT_EQ(files, 10);
}

INSTANTIATE_TEST_SUITE_P(ClusterKiB, ClusterSizeCardTest, ::testing::Values(4, 16, 32, 64),
                         [](const auto& info) { return std::to_string(info.param) + "KiB"; });

}  // namespace
}  // namespace velmora::test
