// A camera's FAT32 card that a new camera formatted as exFAT and shot three photos on
// (tools/make_reformatted_exfat_card.sh, made when the test runs): the old boot sector and
// FATs are gone, the old DCIM folders are left. `velmora recover` with no flags gives back the
// new exFAT volume as it is, and beside it the old FAT32 volume rebuilt from its folders
// alone, marked found: every old photo whose clusters the new volume did not overwrite comes
// back under its camera folder and name with its exact content (DCIM's own name was in the
// old root, which the format cleared), a photo deleted on the old card
// with its first letter guessed and marked so.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "run_velmora.h"
#include "temp_dir.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

struct OldFile {
  std::string state;  // on the old card: "live" or "deleted"
  std::string path;
  std::string hash;
  bool intact = false;  // its old clusters still hold it
};

std::vector<OldFile> ReadOldFiles(const fs::path& tsv) {
  std::vector<OldFile> files;
  std::ifstream in(tsv);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    OldFile f;
    std::string size, data;
    std::getline(fields, f.state, '\t');
    std::getline(fields, f.path, '\t');
    std::getline(fields, size, '\t');
    std::getline(fields, f.hash, '\t');
    std::getline(fields, data, '\t');
    f.intact = data == "intact";
    files.push_back(f);
  }
  return files;
}

class ReformattedCardTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    work_ = new TempDir("reformatted-card");
    const std::string make = std::string(VELMORA_TOOLS_DIR) + "/make_reformatted_exfat_card.sh " +
                             Quote(work_->Path().string()) + " >" +
                             Quote((work_->Path() / "make.log").string()) + " 2>&1";
    made_ = std::system(make.c_str()) == 0;
  }
  static void TearDownTestSuite() {
    delete work_;
    work_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(made_) << "tools/make_reformatted_exfat_card.sh failed: see " << (work_->Path() / "make.log");
  }
  static fs::path Card() { return work_->Path() / "reformatted_exfat.img"; }
  static fs::path Tsv(const char* name) { return work_->Path() / name; }

  static TempDir* work_;
  static bool made_;
};

TempDir* ReformattedCardTest::work_ = nullptr;
bool ReformattedCardTest::made_ = false;

TEST_F(ReformattedCardTest, TheOldVolumesPhotosComeBackNamedBesideTheNewVolume) {
  TempDir out("reformatted-recover");
  const fs::path to = out.Path() / "saved";
  const CommandResult r = RunVelmora("recover " + Quote(Card().string()) + " -q --to " + Quote(to.string()));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("1 old volume was found under a volume formatted over it and rebuilt."),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("outside the partition table"), std::string::npos) << r.out;
  std::ifstream in(to / "report.json");
  const Json report = Json::parse(in, nullptr, false);
  ASSERT_FALSE(report.is_discarded());
  // originalPath below its volume's folder -> the report entry.
  std::map<std::string, Json> exfat;
  std::map<std::string, Json> fat;
  for (const auto& f : report["files"]) {
    const std::string path = f["originalPath"];
    const auto slash = path.find('/', 1);
    ASSERT_NE(slash, std::string::npos) << path;
    const std::string volume = path.substr(0, slash);
    if (volume.find("exFAT") != std::string::npos) exfat[path.substr(slash + 1)] = f;
    // The old root went with the format, so DCIM's own name is gone: its folder is a
    // made-up one, its camera folders keep their names.
    if (volume.find("FAT32") != std::string::npos) {
      const auto name = path.rfind('/');
      const auto folder = path.rfind('/', name - 1);
      fat["DCIM" + path.substr(folder)] = f;
    }
  }

  // The new volume: its three photos, nothing of the old card.
  std::ifstream news(Tsv("reformatted_exfat_new.tsv"));
  int newFiles = 0;
  for (std::string line; std::getline(news, line);) {
    std::istringstream fields(line);
    std::string path, size, hash;
    std::getline(fields, path, '\t');
    std::getline(fields, size, '\t');
    std::getline(fields, hash, '\t');
    ++newFiles;
    ASSERT_EQ(exfat.count(path), 1u) << path;
    EXPECT_EQ(exfat[path]["state"], "existing") << path;
    EXPECT_EQ(exfat[path]["sha256"], hash) << path;
  }
  EXPECT_EQ(newFiles, 3);
  for (const auto& [path, entry] : exfat) EXPECT_EQ(path.find("CANON"), std::string::npos) << path;

  // The old volume: every photo whose data is left, by folder and name, with its content.
  const std::vector<OldFile> old = ReadOldFiles(Tsv("reformatted_exfat.tsv"));
  ASSERT_EQ(old.size(), 16u);
  int intact = 0;
  for (const OldFile& f : old) {
    if (!f.intact) continue;
    ++intact;
    SCOPED_TRACE(f.path);
    ASSERT_EQ(fat.count(f.path), 1u) << "not listed by its name";
    const Json& entry = fat[f.path];
    EXPECT_EQ(entry["sha256"], f.hash);
    EXPECT_NE(entry["state"], "existing");
    // A deleted entry lost its first letter; the folder's other names give it back.
    EXPECT_EQ(entry.value("nameGuessed", false), f.state == "deleted");
  }
  EXPECT_GE(intact, 10);

  // The old volume is marked found, the new one is not.
  const CommandResult scan = RunVelmora("scan " + Quote(Card().string()) + " -q --no-raw --json -");
  ASSERT_EQ(scan.status, 0) << scan.err;
  const Json json = Json::parse(scan.out, nullptr, false);
  ASSERT_FALSE(json.is_discarded()) << scan.out;
  std::map<std::string, bool> found;
  for (const auto& v : json["tree"]["children"]) found[v["fileSystem"]] = v.value("found", false);
  EXPECT_EQ(found, (std::map<std::string, bool>{{"FAT32", true}, {"exFAT", false}}));
}

// Selected as a volume of its own (`--partition 1`, the exFAT volume's own device), the card
// gives the old volume too, counted from the volume's first sector.
TEST_F(ReformattedCardTest, TheOldVolumeComesBackFromTheListedVolumeAlone) {
  const CommandResult scan =
      RunVelmora("scan " + Quote(Card().string()) + " --partition 1 -q --no-raw --json -");
  ASSERT_EQ(scan.status, 0) << scan.err;
  const Json json = Json::parse(scan.out, nullptr, false);
  ASSERT_FALSE(json.is_discarded()) << scan.out;
  std::map<std::string, bool> found;
  for (const auto& v : json["tree"]["children"]) found[v["fileSystem"]] = v.value("found", false);
  EXPECT_EQ(found, (std::map<std::string, bool>{{"FAT32", true}, {"exFAT", false}}));
}

}  // namespace
}  // namespace velmora::test
