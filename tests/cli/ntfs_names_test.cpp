// Names that ntfs-3g writes in the POSIX namespace (? : | " < > * \ and the like) are data:
// every such file comes back in its folder under its exact name, saved under the name
// that the Linux rules give, shown escaped, exact in JSON. A record with two hard links
// shows each name in its own folder. The volume is made at test time by
// tools/make_ntfs_names_image.sh and damaged by tools/lib/ntfs_damage.py.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "run_velmora.h"
#include "support/sha256.h"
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

struct VolumeFile {
  int record = 0;
  std::string sha256;
  std::string path;  // inside the volume, exactly as ntfs-3g wrote it
};

// The volume, made into a temporary folder of its own.
class NamesVolume {
 public:
  NamesVolume() : dir_("ntfs-names") {
    const std::string script = std::string(VELMORA_SOURCE_DIR) + "/tools/make_ntfs_names_image.sh";
    const std::string command = "bash " + Quote(script) + " " + Quote(dir_.Path().string()) + " >" +
                                Quote((dir_.Path() / "log").string()) + " 2>&1";
    ok_ = std::system(command.c_str()) == 0;
    std::ifstream in(dir_.Path() / "ntfs_names.tsv");
    for (std::string line; std::getline(in, line);) {
      std::stringstream fields(line);
      VolumeFile f;
      std::string record;
      std::getline(fields, record, '\t');
      std::getline(fields, f.sha256, '\t');
      std::getline(fields, f.path, '\t');
      f.record = std::atoi(record.c_str());
      files_.push_back(f);
    }
  }
  bool Ok() const { return ok_ && !files_.empty(); }
  std::string Log() const { return ReadFile(dir_.Path() / "log"); }
  std::string Image() const { return (dir_.Path() / "ntfs_names.img").string(); }
  const std::vector<VolumeFile>& Files() const { return files_; }
  const VolumeFile& File(const std::string& path) const {
    for (const auto& f : files_) {
      if (f.path == path) return f;
    }
    ADD_FAILURE() << "no " << path << " in the volume's list";
    return files_.front();
  }
  fs::path Work() const { return dir_.Path(); }

 private:
  TempDir dir_;
  bool ok_ = false;
  std::vector<VolumeFile> files_;
};

// Every file of the JSON tree below the volume root by its exact path (original names),
// with the name it is saved under.
struct ListedFile {
  std::string savedName;
  std::string state;
};

void CollectFiles(const nlohmann::json& node, const std::string& path,
                  std::map<std::string, ListedFile>& out) {
  for (const auto& child : node["children"]) {
    const std::string saved = child["name"].get<std::string>();
    const std::string exact =
        child.contains("originalName") ? child["originalName"].get<std::string>() : saved;
    const std::string at = path.empty() ? exact : path + "/" + exact;
    if (child.contains("children")) {
      CollectFiles(child, at, out);
    } else {
      out[at] = {saved, child["state"].get<std::string>()};
    }
  }
}

std::map<std::string, ListedFile> ListedFiles(const std::string& image) {
  const CommandResult r = RunVelmora("scan " + Quote(image) + " --no-raw -q --json -");
  EXPECT_EQ(r.status, 0) << r.err;
  std::map<std::string, ListedFile> files;
  const auto json = nlohmann::json::parse(r.out, nullptr, false);
  if (json.is_discarded() || json["tree"]["children"].empty()) {
    ADD_FAILURE() << "no tree:\n" << r.out;
    return files;
  }
  for (const auto& root : json["tree"]["children"]) {
    if (root["name"] == "1 NTFS") CollectFiles(root, "", files);
  }
  return files;
}

TEST(NtfsNames, EveryNameThatNtfs3gWritesComesBackInItsFolder) {
  NamesVolume volume;
  ASSERT_TRUE(volume.Ok()) << volume.Log();
  ASSERT_EQ(volume.Files().size(), 13u) << "12 files, one of them with a second link";
  const auto listed = ListedFiles(volume.Image());
  for (const auto& f : volume.Files()) {
    SCOPED_TRACE(f.path);
    ASSERT_TRUE(listed.count(f.path)) << "listed under its exact name in its own folder";
    EXPECT_EQ(listed.at(f.path).state, "existing");
    EXPECT_EQ(listed.at(f.path).savedName, fs::path(f.path).filename().string()) << "no character to escape";
  }
  EXPECT_EQ(listed.size(), volume.Files().size()) << "no file listed twice or under a made-up folder";

  TempDir out("ntfs-names-saved");
  const CommandResult r = RunVelmora("recover " + Quote(volume.Image()) + " --no-raw -q --to " +
                                     Quote((out.Path() / "saved").string()));
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  for (const auto& f : volume.Files()) {
    SCOPED_TRACE(f.path);
    const fs::path saved = out.Path() / "saved" / "1 NTFS" / f.path;
    ASSERT_TRUE(fs::exists(saved));
    EXPECT_EQ(Sha256Hex(ReadFile(saved)), f.sha256);
  }
  EXPECT_FALSE(fs::exists(out.Path() / "saved" / "1 NTFS" / "LostFiles")) << "no folder lost its place";

  const CommandResult text = RunVelmora("scan " + Quote(volume.Image()) + " --no-raw -q");
  ASSERT_EQ(text.status, 0) << text.err;
  for (const char* shown :
       {"/1 NTFS/Folder: 2024?/photo?.txt", "/1 NTFS/back\\\\slash.txt", "/1 NTFS/say \"hi\".txt",
        "/1 NTFS/a|b.txt", "/1 NTFS/<tag>.txt", "/1 NTFS/Sub/b.txt", "/1 NTFS/a.txt"}) {
    EXPECT_NE(text.out.find(shown), std::string::npos) << shown << "\n" << text.out;
  }
}

// One record, two file names: each link is its own file in its own folder, with the data of
// the record (one file saved per link).
TEST(NtfsNames, EachHardLinkIsSavedInItsOwnFolder) {
  NamesVolume volume;
  ASSERT_TRUE(volume.Ok()) << volume.Log();
  const VolumeFile& first = volume.File("a.txt");
  const VolumeFile& second = volume.File("Sub/b.txt");
  ASSERT_EQ(first.record, second.record) << "one record";
  const auto listed = ListedFiles(volume.Image());
  EXPECT_TRUE(listed.count("a.txt"));
  EXPECT_TRUE(listed.count("Sub/b.txt"));
  EXPECT_FALSE(listed.count("Sub/a.txt")) << "a name in the folder of the other link";
  EXPECT_FALSE(listed.count("b.txt"));
  TempDir out("ntfs-links-saved");
  const CommandResult r = RunVelmora("recover " + Quote(volume.Image()) + " --no-raw -q --to " +
                                     Quote((out.Path() / "saved").string()));
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_EQ(Sha256Hex(ReadFile(out.Path() / "saved" / "1 NTFS" / "a.txt")), first.sha256);
  EXPECT_EQ(Sha256Hex(ReadFile(out.Path() / "saved" / "1 NTFS" / "Sub" / "b.txt")), first.sha256);
}

struct FlippedNameCase {
  const char* name;
  const char* path;       // of the file whose name loses its dot
  const char* savedAs;    // its path among the saved files
  const char* exactName;  // its name in JSON
  const char* shown;      // its path in the text listing
};

void PrintTo(const FlippedNameCase& c, std::ostream* os) { *os << c.name; }

class FlippedNameTest : public ::testing::TestWithParam<FlippedNameCase> {};

// One bit turns '.' (0x2E) into '/' (0x2F): the record is still sound, the file is kept in
// its folder and saved with "_" for the "/".
TEST_P(FlippedNameTest, TheFileIsKeptUnderAnEscapedName) {
  const FlippedNameCase& c = GetParam();
  NamesVolume volume;
  ASSERT_TRUE(volume.Ok()) << volume.Log();
  const VolumeFile& file = volume.File(c.path);
  const std::string script = std::string(VELMORA_SOURCE_DIR) + "/tools/lib/ntfs_damage.py";
  ASSERT_EQ(std::system(("/usr/bin/python3 " + Quote(script) + " " + Quote(volume.Image()) + " " +
                         std::to_string(file.record) + " dot-to-slash")
                            .c_str()),
            0);
  const auto listed = ListedFiles(volume.Image());
  const std::string exactPath = (fs::path(c.path).parent_path() / c.exactName).string();
  ASSERT_TRUE(listed.count(exactPath)) << exactPath;
  EXPECT_EQ(listed.at(exactPath).savedName, fs::path(c.savedAs).filename().string());
  EXPECT_EQ(listed.size(), volume.Files().size());

  TempDir out("ntfs-flip-saved");
  const CommandResult r = RunVelmora("recover " + Quote(volume.Image()) + " --no-raw -q --to " +
                                     Quote((out.Path() / "saved").string()));
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_EQ(Sha256Hex(ReadFile(out.Path() / "saved" / "1 NTFS" / c.savedAs)), file.sha256);
  const CommandResult text = RunVelmora("scan " + Quote(volume.Image()) + " --no-raw -q");
  EXPECT_NE(text.out.find(c.shown), std::string::npos) << c.shown << "\n" << text.out;
}

INSTANTIATE_TEST_SUITE_P(Volume, FlippedNameTest,
                         ::testing::Values(FlippedNameCase{"InTheRoot", "flip.me.txt", "flip_me.txt",
                                                           "flip/me.txt", "/1 NTFS/flip\\x2Fme.txt"},
                                           FlippedNameCase{"InAFolderWithForbiddenCharacters",
                                                           "Folder: 2024?/photo?.txt",
                                                           "Folder: 2024?/photo?_txt", "photo?/txt",
                                                           "/1 NTFS/Folder: 2024?/photo?\\x2Ftxt"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora::test
