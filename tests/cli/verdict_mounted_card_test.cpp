// The verdicts on exFAT and NTFS cards written through their own drivers, made when the test
// runs by tools/make_verdict_card_mounted.sh: every file whose bytes are the original's is
// intact, every damaged copy damaged, the deleted picture whose clusters the filler took
// overwritten, naming the filler; `recover --skip-overwritten` saves every good file exactly
// and none of the overwritten one.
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
#include "temp_dir.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

// One row of the card's truth table. The file name is not kept here because it is the key of the
// map that holds the rows.
struct Truth {
  std::string state;
  int64_t size = 0;
  std::string sha256;
  std::string expected;
};

class VerdictMountedCardTest : public ::testing::TestWithParam<const char*> {
 protected:
  // Runs before each test, so both tests of a file system build a card of their own. A failed
  // ASSERT here keeps the test body from running on a missing or half-made card.
  void SetUp() override {
    ASSERT_TRUE(fs::exists("/dev/fuse")) << "FUSE is needed to write the card";
    ASSERT_FALSE(work_.Path().empty());
    const std::string fsName = GetParam();
    const std::string make = std::string(VELMORA_TOOLS_DIR) + "/make_verdict_card_mounted.sh " + fsName +
                             " " + Quote(work_.Path().string()) + " >" +
                             Quote((work_.Path() / "make.log").string()) + " 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0) << "see " << (work_.Path() / "make.log").string();
    image_ = work_.Path() / ("verdict_card_" + fsName + ".img");
    std::ifstream in(work_.Path() / ("verdict_card_" + fsName + ".truth.tsv"));
    // The columns are read strictly in the order name, state, size, sha256, expected, with a tab
    // after each but the last.
    for (std::string line; std::getline(in, line);) {
      std::istringstream fields(line);
      std::string name, size;
      Truth row;
      std::getline(fields, name, '\t');
      std::getline(fields, row.state, '\t');
      std::getline(fields, size, '\t');
      std::getline(fields, row.sha256, '\t');
      std::getline(fields, row.expected, '\t');
      // std::stoll throws on text that does not start with a number, so a malformed row fails the
      // test instead of passing as size 0.
      row.size = std::stoll(size);
      truth_[name] = row;
    }
    // Both tests loop over these rows and would pass without checking anything if the table were
    // empty or cut short.
    ASSERT_GE(truth_.size(), 17u);
  }

  TempDir work_{"verdicts-mounted"};
  fs::path image_;
  std::map<std::string, Truth> truth_;
};

TEST_P(VerdictMountedCardTest, EveryFileGetsTheVerdictItsBytesCallFor) {
  const CommandResult r = RunVelmora("scan -q --no-raw --json - " + Quote(image_.string()));
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json doc = nlohmann::json::parse(r.out);
  std::map<std::string, nlohmann::json> listed;
  // Depth-first walk without recursion. The stack holds pointers into doc, so doc must stay
  // unchanged while the walk runs.
  std::vector<const nlohmann::json*> stack{&doc["tree"]};
  while (!stack.empty()) {
    const nlohmann::json* node = stack.back();
    stack.pop_back();
    // A node with children counts as a folder, even when the list is empty, and is not listed
    // itself.
    if (node->contains("children")) {
      for (const auto& child : (*node)["children"]) stack.push_back(&child);
      continue;
    }
    // Keyed by bare name without the folder, so names must be unique across the whole card.
    listed[(*node)["name"].get<std::string>()] = *node;
  }
  for (const auto& [name, row] : truth_) {
    SCOPED_TRACE(name);
    // Must come before the lookup below, since operator[] would add a null entry for a missing
    // name.
    ASSERT_EQ(listed.count(name), 1u) << "not listed: a verdict never hides a file";
    const nlohmann::json& file = listed[name];
    EXPECT_EQ(file["size"].get<int64_t>(), row.size);
    EXPECT_EQ(file["verdict"], row.expected) << file["verdictReason"];
    if (row.expected == "overwritten") {
      EXPECT_NE(file["verdictReason"].get<std::string>().find("now belong"), std::string::npos)
          << file["verdictReason"];
      EXPECT_NE(file["verdictReason"].get<std::string>().find("FILL.ZIP"), std::string::npos)
          << file["verdictReason"];
    }
  }
}

TEST_P(VerdictMountedCardTest, SkipOverwrittenSavesEveryGoodFileExactlyAndNoneOfTheOverwritten) {
  const fs::path to = work_.Path() / "saved";
  const CommandResult r = RunVelmora("recover -q --no-raw --skip-overwritten " + Quote(image_.string()) +
                                     " --to " + Quote(to.string()) + " --json -");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // The output on stdout only gives the path of the saved report; the entries for each file are in
  // that second JSON document.
  std::ifstream in(nlohmann::json::parse(r.out)["report"]["json"].get<std::string>());
  const nlohmann::json report = nlohmann::json::parse(in);
  std::map<std::string, std::string> savedHash;
  for (const auto& entry : report["files"]) {
    const std::string original = entry["originalPath"];
    // "/DCIM/A.JPG" has its last slash at 5, so the key is "A.JPG". Without a slash, npos + 1
    // wraps to 0 and the whole path is kept.
    savedHash[original.substr(original.rfind('/') + 1)] = entry["sha256"];
  }
  for (const auto& [name, row] : truth_) {
    SCOPED_TRACE(name);
    if (row.expected == "overwritten") {
      EXPECT_EQ(savedHash.count(name), 0u);
      continue;
    }
    // Damaged copies must be saved too, as only overwritten rows are skipped above.
    ASSERT_EQ(savedHash.count(name), 1u);
    EXPECT_EQ(savedHash[name], row.sha256);
  }
}

// The parameter also becomes the test name's suffix, where GoogleTest accepts only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(FileSystems, VerdictMountedCardTest, ::testing::Values("exfat", "ntfs"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace velmora::test
