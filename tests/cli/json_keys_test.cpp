// What scripts read from the JSON documents: states as words, names as written to disk,
// times with their zone, absolute paths, and the carving types with every extension.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>

#include "filetree/utf.h"
#include "raw/raw_type_catalogue.h"
#include "run_velmora.h"
#include "support/image_fixture.h"
#include "temp_dir.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Every node below `node` with its path ("/1 FAT32/DCIM/100DEMO/IMG_0001.JPG").
void Walk(const Json& node, const std::string& path,
          const std::function<void(const Json&, const std::string&)>& visit) {
  // The node is visited before its children, with the path exactly as passed in. Callers start
  // with "", so the root's own name is in no path: the root is "", its child "/1 FAT32", the next
  // level "/1 FAT32/DCIM".
  visit(node, path);
  // Having the "children" key is what makes a node a folder here. An empty array still counts as
  // one, and the loop below then does nothing.
  if (!node.contains("children")) return;
  for (const auto& child : node["children"])
    Walk(child, path + "/" + child["name"].get<std::string>(), visit);
}

// The root is stored under "". Two siblings of the same name share one path, and the one visited
// later replaces the earlier.
std::map<std::string, Json> NodesByPath(const Json& tree) {
  std::map<std::string, Json> nodes;
  // Each node is copied into the map, so the result stays valid after the parsed document is gone.
  // Callers rely on this when they pass part of a temporary Json::parse result.
  Walk(tree, "", [&](const Json& node, const std::string& path) { nodes[path] = node; });
  return nodes;
}

TEST(JsonTest, StatesAreWordsAndFatTimesAreMarkedLocal) {
  ImageFixture image("demo/card.img.gz");
  ASSERT_TRUE(image.Ok()) << image.Error();
  const CommandResult r = RunVelmora("scan " + Quote(image.Path()) + " -q --json -");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto nodes = NodesByPath(Json::parse(r.out)["tree"]);
  const std::set<std::string> words = {"existing", "deleted", "lost", "reconstructed", "carved"};
  // regex_match has to cover the whole string, so "2024-05-01T12:00:00" passes while the same time
  // with a trailing "Z" or an offset fails.
  const std::regex localTime(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)");
  for (const auto& [path, node] : nodes) {
    SCOPED_TRACE(path);
    // This has to come first, because turning a json value that is not a string into the
    // std::string that count() takes would throw.
    ASSERT_TRUE(node["state"].is_string());
    EXPECT_TRUE(words.count(node["state"])) << node["state"];
    // The trailing slash leaves out the volume's own node and everything listed outside that
    // volume. A node whose "modified" is not a string has no time to check, but the key itself
    // must be there, since [] on a const json object may not be used with a missing key.
    if (path.starts_with("/1 FAT32/") && node["modified"].is_string()) {
      EXPECT_EQ(node["timeZone"], "local");
      EXPECT_TRUE(std::regex_match(node["modified"].get<std::string>(), localTime)) << node["modified"];
    }
  }
  const struct {
    const char* path;
    const char* state;
    bool nameGuessed;
  } rows[] = {
      {"/1 FAT32/DCIM/100DEMO/IMG_0001.JPG", "existing", false},
      // A deleted entry's first character is gone; the camera folder's other names give it
      // back, marked as a guess.
      {"/1 FAT32/DCIM/100DEMO/IMG_0002.JPG", "deleted", true},
      // mtools sets the lower-case bits of entry byte 12, so these short names show in lower case.
      {"/1 FAT32/Documents/sunset.png", "existing", false},
      // One other name is no rule: FAT's '#' stays.
      {"/1 FAT32/Documents/#otes.txt", "deleted", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    // Checked first because at() throws for an unknown path, which would end the whole test
    // instead of naming the row.
    ASSERT_TRUE(nodes.count(row.path));
    EXPECT_EQ(nodes.at(row.path)["state"], row.state);
    // A missing "nameGuessed" key counts as false, so the rows hold whether the key is left out or
    // written as false.
    EXPECT_EQ(nodes.at(row.path).value("nameGuessed", false), row.nameGuessed);
  }
}

TEST(JsonTest, TheReportMarksGuessedNames) {
  ImageFixture image("demo/card.img.gz");
  ASSERT_TRUE(image.Ok()) << image.Error();
  TempDir out("json-guessed");
  const CommandResult r = RunVelmora("recover " + Quote(image.Path()) + " -q --no-raw --deleted-only --to " +
                                     Quote(out.Path().string()) + " --json -");
  ASSERT_EQ(r.status, 0) << r.err;
  // Two documents are involved: standard output only says where the report was saved, and the file
  // entries are read from that report. It is read while the temporary folder still exists.
  std::ifstream in(Json::parse(r.out)["report"]["json"].get<std::string>());
  const Json report = Json::parse(in);
  std::map<std::string, bool> guessed;
  // Keyed by the path in the scanned tree, not by where the file was saved, so the lookups below
  // use the same paths as the scan tests.
  for (const auto& f : report["files"]) guessed[f["originalPath"]] = f.value("nameGuessed", false);
  EXPECT_TRUE(guessed.at("/1 FAT32/DCIM/100DEMO/IMG_0002.JPG"));
  EXPECT_TRUE(guessed.at("/1 FAT32/DCIM/100DEMO/IMG_0005.JPG"));
  EXPECT_FALSE(guessed.at("/1 FAT32/Documents/#otes.txt"));
}

TEST(JsonTest, NtfsTimesAreUtc) {
  ImageFixture image("ntfs/ntfs_files.img.gz");
  ASSERT_TRUE(image.Ok()) << image.Error();
  const CommandResult r = RunVelmora("scan " + Quote(image.Path()) + " -q --no-raw --json -");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::regex utcTime(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)");
  int timed = 0;
  Walk(Json::parse(r.out)["tree"], "", [&](const Json& node, const std::string& path) {
    // This return skips only the current node; Walk still goes on to its children.
    if (!path.starts_with("/1 NTFS/") || !node["modified"].is_string()) return;
    SCOPED_TRACE(path);
    EXPECT_EQ(node["timeZone"], "UTC");
    EXPECT_TRUE(std::regex_match(node["modified"].get<std::string>(), utcTime)) << node["modified"];
    ++timed;
  });
  // Without this the test would also pass if no node below the volume had a time, as the checks
  // above would never run.
  EXPECT_GT(timed, 0);
}

// The HTML folder is "(.htm/.html)" in the catalogue; a "/" cannot be in a folder name, so
// the writer makes it "(.htm_.html)", and the JSON shows that name.
TEST(JsonTest, NamesAreTheNamesWrittenToDiskAndPathsAreAbsolute) {
  ImageFixture image("carving/raw_corpus.img.gz");
  ASSERT_TRUE(image.Ok()) << image.Error();
  TempDir out("json-names");
  const CommandResult scan =
      RunVelmora("scan " + Quote(image.Path()) + " -q --raw-only --types html --json -");
  ASSERT_EQ(scan.status, 0) << scan.err;
  const Json tree = Json::parse(scan.out)["tree"];
  // A reference into tree, which must therefore outlive it. With one type selected, the first
  // folder under the first top node is taken to be the HTML one.
  const Json& folder = tree["children"][0]["children"][0];
  EXPECT_EQ(folder["name"], "HTML Documents file(.htm_.html)");
  EXPECT_EQ(folder["originalName"], "HTML Documents file(.htm/.html)");

  // recover, run from its own empty working folder with a relative --to.
  const CommandResult recover =
      RunVelmora("recover " + Quote(image.Path()) + " -q --raw-only --types html --to " +
                 Quote(out.Path().string()) + " --json -");
  ASSERT_EQ(recover.status, 0) << recover.err;
  const Json doc = Json::parse(recover.out);
  EXPECT_TRUE(fs::path(doc["destination"].get<std::string>()).is_absolute());
  ASSERT_EQ(doc["folders"].size(), 1u);
  const fs::path raw = doc["folders"][0].get<std::string>();
  EXPECT_TRUE(raw.is_absolute());
  // The name comes from the scan's JSON and the directory from a separate recover run, so this
  // ties what is listed to what is really created on disk.
  EXPECT_TRUE(fs::is_directory(raw / folder["name"].get<std::string>()));
}

TEST(JsonTest, RelativePathsAreMadeAbsolute) {
  ImageFixture image("carving/raw_corpus.img.gz");
  ASSERT_TRUE(image.Ok()) << image.Error();
  // RunVelmora works in an empty folder of its own; "saved" is created there.
  const CommandResult r =
      RunVelmora("recover " + Quote(image.Path()) + " -q --raw-only --types png --to saved --json -");
  ASSERT_EQ(r.status, 0) << r.err;
  const Json doc = Json::parse(r.out);
  const fs::path destination = doc["destination"].get<std::string>();
  EXPECT_TRUE(destination.is_absolute());
  EXPECT_EQ(destination.filename(), "saved");
  // The folder made by the run lies directly inside the destination, and both are reported from
  // the same absolute base.
  EXPECT_EQ(fs::path(doc["folders"][0].get<std::string>()).parent_path(), destination);
}

// The expected list is worked out here from an unfiltered scan, using a predicate that restates
// each row's options, and is then compared with what the filtered scan lists.
TEST(ScanSelectionTest, ListsOnlyTheMatchingFiles) {
  ImageFixture image("demo/card.img.gz");
  ASSERT_TRUE(image.Ok()) << image.Error();
  const struct {
    const char* name;
    const char* options;
    std::function<bool(const std::string& path, const Json& node)> takes;
  } rows[] = {
      {"DeletedOnly", "--deleted-only",
       [](const std::string&, const Json& node) { return node["state"] != "existing"; }},
      {"ByName", "--name '*.png' --name 'IMG_0001.*'",
       [](const std::string& path, const Json&) {
         // Several --name patterns are alternatives: matching one is enough. Both spellings are
         // taken because '*.png' is expected to match in either case. The slash in "/IMG_0001."
         // ties the match to the start of a name.
         return path.ends_with(".png") || path.ends_with(".PNG") ||
                path.find("/IMG_0001.") != std::string::npos;
       }},
  };
  const CommandResult all = RunVelmora("scan " + Quote(image.Path()) + " -q --no-raw --json -");
  ASSERT_EQ(all.status, 0) << all.err;
  std::set<std::string> everyFile;
  Walk(Json::parse(all.out)["tree"], "", [&](const Json& node, const std::string& path) {
    // Only files are compared, since folders leading to a match may be listed without matching
    // themselves.
    if (!node.contains("children")) everyFile.insert(path);
  });
  const auto allNodes = NodesByPath(Json::parse(all.out)["tree"]);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const CommandResult r =
        RunVelmora("scan " + Quote(image.Path()) + " -q --no-raw " + row.options + " --json -");
    ASSERT_EQ(r.status, 0) << r.err;
    std::set<std::string> listed;
    Walk(Json::parse(r.out)["tree"], "", [&](const Json& node, const std::string& path) {
      if (!node.contains("children")) listed.insert(path);
    });
    std::set<std::string> expected;
    for (const auto& path : everyFile) {
      if (row.takes(path, allNodes.at(path))) expected.insert(path);
    }
    // Two empty sets would compare equal, so each row must select at least one file for the
    // comparison to mean anything.
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(listed, expected);
    // The text listing shows the same files.
    const CommandResult text = RunVelmora("scan " + Quote(image.Path()) + " -q --no-raw " + row.options);
    ASSERT_EQ(text.status, 0) << text.err;
    for (const auto& path : everyFile) {
      // Checked both ways: a selected file must appear and the others must not. The newline makes
      // the path end its line, so "/a/b.jpg" is not found inside "/a/b.jpg.bak".
      EXPECT_EQ(text.out.find(" " + path + "\n") != std::string::npos, expected.count(path) == 1) << path;
    }
  }
}

TEST(TypesTest, ListsEveryCatalogueTypeAndEveryExtensionIsAccepted) {
  const CommandResult r = RunVelmora("types --json");
  ASSERT_EQ(r.status, 0) << r.err;
  const Json listed = Json::parse(r.out)["types"];
  std::map<int, Json> byType;
  for (const auto& t : listed) byType[t["type"].get<int>()] = t;
  std::string everyExtension;
  size_t entries = 0;
  for (const auto& group : RawTypeCatalogue::Instance().Groups()) {
    for (const auto& entry : group.entries) {
      ++entries;
      SCOPED_TRACE(Utf16ToUtf8(entry.displayName));
      ASSERT_TRUE(byType.count(entry.typeId));
      const Json& t = byType.at(entry.typeId);
      EXPECT_EQ(t["name"], Utf16ToUtf8(entry.displayName));
      EXPECT_EQ(t["category"], Utf16ToUtf8(group.name));
      std::vector<std::string> extensions;
      for (const auto& e : ShownExtensions(entry)) extensions.push_back(Utf16ToUtf8(e));
      // The order of the extensions counts too, as a json array is compared element by element.
      EXPECT_EQ(t["extensions"], extensions);
      for (const auto& e : extensions) everyExtension += (everyExtension.empty() ? "" : ",") + e;
    }
  }
  // The loop proves that each catalogue entry is listed; equal counts then rule out surplus or
  // repeated entries, which byType alone would hide by keeping one per type number.
  EXPECT_EQ(listed.size(), entries);
  const CommandResult text = RunVelmora("types");
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("jpg,jpeg"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("JPEG Graphics file(.jpg.jpeg)"), std::string::npos);

  // Every extension the list shows is accepted by --types, upper case too.
  TempFile image(std::string(512 * 64, '\0'), "zeros.img");
  // Only the exit status matters here: the image is 32 KiB of zeros, and the scan serves to have
  // the whole comma-separated list parsed.
  const CommandResult scan = RunVelmora("scan " + Quote(image.Path()) + " -q --raw-only --types " +
                                        Quote(everyExtension + ",JPEG,HTML"));
  EXPECT_EQ(scan.status, 0) << scan.err;
}

}  // namespace
}  // namespace velmora::test
