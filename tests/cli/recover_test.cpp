// `velmora recover` and `velmora scan` end to end on carving images: what comes back, under
// which names, and what the writer does with a destination that is full or already used.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run_velmora.h"
#include "support/image_fixture.h"
#include "temp_dir.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Corpus(const std::string& name) {
  return ReadFile(fs::path(VELMORA_TEST_DATA_DIR) / "corpus" / name);
}

std::vector<std::string> CorpusList() {
  std::vector<std::string> names;
  std::ifstream in(fs::path(VELMORA_TEST_DATA_DIR) / "carving" / "files.txt");
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) names.push_back(line);
  }
  return names;
}

// Every file below `dir`, by path relative to it.
std::map<std::string, std::string> ReadTree(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) files[fs::relative(e.path(), dir).string()] = ReadFile(e.path());
  }
  return files;
}

struct CarveImageCase {
  const char* name;
  const char* image;
  bool holdsExtras;  // a progressive JPEG and a gzip file follow the listed files
};

void PrintTo(const CarveImageCase& c, std::ostream* os) { *os << c.name; }

class RecoverRawOnlyTest : public ::testing::TestWithParam<CarveImageCase> {};

TEST_P(RecoverRawOnlyTest, GetsEveryFileBackWithItsExactContent) {
  ImageFixture image(GetParam().image);
  ASSERT_TRUE(image.Ok()) << image.Error();
  TempDir out(std::string("raw-") + GetParam().name);
  const CommandResult r = RunVelmora("recover " + Quote(image.Path()) +
                                     " --raw-only --max-size 200000 -q --to " + Quote(out.Path()));
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  const auto files = ReadTree(out.Path());

  std::multiset<std::string> contents;
  const std::regex carvedName(R"(Raw Files/[^/]+/(\d+-\d+/)?FILE\d{3,}\.[A-Z0-9]+)");
  for (const auto& [path, bytes] : files) {
    if (path == "report.json" || path == "report.csv") continue;  // the saved-files report
    EXPECT_TRUE(std::regex_match(path, carvedName)) << path;
    contents.insert(bytes);
  }
  for (const auto& name : CorpusList()) {
    SCOPED_TRACE(name);
    EXPECT_EQ(contents.count(Corpus(name)), 1u);
  }
  if (GetParam().holdsExtras) {
    // Measured by their own structure too: the scans of the progressive picture, the gzip
    // member inflated to its trailer.
    EXPECT_EQ(contents.count(Corpus("progressive.jpg")), 1u);
    EXPECT_EQ(contents.count(Corpus("notes.txt.gz")), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Images, RecoverRawOnlyTest,
                         ::testing::Values(CarveImageCase{"NoFileSystem", "carving/raw_corpus.img.gz", true},
                                           CarveImageCase{"Fat32WithDeletedFiles",
                                                          "carving/fat32_corpus.img.gz", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A deleted file whose clusters are still free is found twice, by the directory and by its
// signature; it is saved once. Live files are carved nowhere (their clusters are in use).
TEST(RecoverTest, ADeletedFileFoundByItsSignatureTooIsSavedOnce) {
  ImageFixture image("carving/fat32_corpus.img.gz");
  ASSERT_TRUE(image.Ok()) << image.Error();
  TempDir out("once");
  const CommandResult r =
      RunVelmora("recover " + Quote(image.Path()) + " --max-size 200000 -q --to " + Quote(out.Path()));
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  std::multiset<std::string> contents;
  for (const auto& [path, bytes] : ReadTree(out.Path())) contents.insert(bytes);
  for (const std::string name : {"tone.wav", "picture.png", "archive.7z", "baseline_jfif.jpg", "clip.mp4"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(contents.count(Corpus(name)), 1u);
  }
}

TEST(RecoverTest, NeverOverwritesAndNumbersTheSecondSave) {
  ImageFixture image("carving/raw_corpus.img.gz");
  ASSERT_TRUE(image.Ok()) << image.Error();
  TempDir out("twice");
  const std::string command = "recover " + Quote(image.Path()) + " --raw-only -q --to " + Quote(out.Path());
  ASSERT_EQ(RunVelmora(command).status, 0);
  const auto first = ReadTree(out.Path());
  const CommandResult again = RunVelmora(command + " --json -");
  ASSERT_EQ(again.status, 0) << again.err;
  const auto json = nlohmann::json::parse(again.out);
  ASSERT_EQ(json["folders"].size(), 1u);
  EXPECT_EQ(fs::path(json["folders"][0].get<std::string>()).filename(), "Raw Files_000");
  EXPECT_EQ(json["failed"], 0);
  EXPECT_EQ(json["cancelled"], false);
  EXPECT_GT(json["files"].get<int>(), 0);
  // The first save is untouched.
  for (const auto& [path, bytes] : first) EXPECT_EQ(ReadFile(out.Path() / path), bytes) << path;
}

TEST(RecoverTest, TypesRestrictWhatIsCarvedAndListed) {
  ImageFixture image("carving/raw_corpus.img.gz");
  ASSERT_TRUE(image.Ok()) << image.Error();
  const CommandResult r = RunVelmora("scan " + Quote(image.Path()) + " --raw-only --types jpg,png --json -");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto json = nlohmann::json::parse(r.out);
  const auto& raw = json["tree"]["children"][0];
  EXPECT_EQ(raw["name"], "Raw Files");
  EXPECT_EQ(raw["fileSystem"], "RAW");
  std::set<std::string> folders;
  for (const auto& folder : raw["children"]) folders.insert(folder["name"]);
  EXPECT_EQ(folders,
            (std::set<std::string>{"JPEG Graphics file(.jpg.jpeg)", "Portable Network Graphic file(.png)"}));
}

TEST(RecoverTest, ManyFilesOfOneTypeComeInFoldersOfThreeHundred) {
  const std::string jpeg = Corpus("baseline_jfif.jpg");
  const size_t slot = (jpeg.size() + 511) / 512 * 512 + 512;  // the file, then a zero sector
  std::string bytes(slot * 650, '\0');
  for (size_t i = 0; i < 650; ++i) bytes.replace(i * slot, jpeg.size(), jpeg);
  TempFile image(bytes, "650.img");
  const CommandResult r = RunVelmora("scan " + Quote(image.Path()) + " --raw-only --json -");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto json = nlohmann::json::parse(r.out);
  const auto& jpegFolder = json["tree"]["children"][0]["children"][0];
  EXPECT_EQ(jpegFolder["name"], "JPEG Graphics file(.jpg.jpeg)");
  std::set<std::string> groups;
  size_t files = 0;
  for (const auto& group : jpegFolder["children"]) {
    groups.insert(group["name"]);
    files += group["children"].size();
  }
  EXPECT_EQ(groups, (std::set<std::string>{"1-300", "301-600", "601-650"}));
  EXPECT_EQ(files, 650u);
  EXPECT_EQ(json["statistics"]["filesIdentifiedCount"], 650);
}

TEST(RecoverTest, AnUnusableDestinationExitsWithFourBeforeAnythingIsWritten) {
  ImageFixture image("carving/raw_corpus.img.gz");
  ASSERT_TRUE(image.Ok()) << image.Error();
  TempDir dir("unusable");
  std::ofstream(dir.Path() / "a-file").put('x');
  struct Case {
    std::string to;
    const char* message;
  };
  for (const Case& c :
       {Case{(dir.Path() / "a-file").string(), "it is a file, not a folder"},
        Case{"", "--to names no folder"},
        Case{(dir.Path() / std::string(250, 'd')).string(), "the path is longer than 245 characters"}}) {
    SCOPED_TRACE(c.to);
    const CommandResult r =
        RunVelmora("recover " + Quote(image.Path()) + " --raw-only -q --to " + Quote(c.to));
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_EQ(ReadTree(dir.Path()).size(), 1u);  // only the file the test made
}

// A destination that fills up part way: the free-space check passes, then the file system
// runs out of inodes. The files that fit are saved, the others fail one by one, and the exit
// status says that some could not be saved. Needs root to mount a small tmpfs.
TEST(RecoverTest, ADestinationThatFillsUpFailsTheFilesThatDoNotFitAndSavesTheRest) {
  ImageFixture image("demo/card.img.gz");
  ASSERT_TRUE(image.Ok()) << image.Error();
  TempDir mount("full");
  // Eight inodes: the mount's own folder, "Raw Files", one type folder and five files.
  if (std::system(
          ("mount -t tmpfs -o size=16m,nr_inodes=8 tmpfs " + Quote(mount.Path()) + " 2>/dev/null").c_str()) !=
      0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
  }
  const CommandResult r = RunVelmora("recover " + Quote(image.Path()) + " --raw-only -q --to " +
                                     Quote(mount.Path()) + " --json -");
  std::system(("umount " + Quote(mount.Path())).c_str());
  EXPECT_EQ(r.status, 1) << r.err;
  const auto json = nlohmann::json::parse(r.out);
  EXPECT_GT(json["failed"].get<int>(), 0);
  EXPECT_GT(json["files"].get<int>(), 0);
}

TEST(RecoverTest, ADestinationTooSmallForTheSelectionIsRefusedBeforeSaving) {
  ImageFixture image("demo/card.img.gz");
  ASSERT_TRUE(image.Ok()) << image.Error();
  TempDir mount("small");
  if (std::system(("mount -t tmpfs -o size=64k tmpfs " + Quote(mount.Path()) + " 2>/dev/null").c_str()) !=
      0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
  }
  const CommandResult r =
      RunVelmora("recover " + Quote(image.Path()) + " --raw-only -q --to " + Quote(mount.Path()));
  const auto left = ReadTree(mount.Path());
  std::system(("umount " + Quote(mount.Path())).c_str());
  EXPECT_EQ(r.status, 4);
  EXPECT_NE(r.err.find("not enough free space: the selected files need "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" are available"), std::string::npos) << r.err;
  EXPECT_TRUE(left.empty());
}

}  // namespace
}  // namespace velmora::test
