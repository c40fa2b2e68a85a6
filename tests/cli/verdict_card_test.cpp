// The verdicts on a FAT16 card made when the test runs by tools/make_verdict_card.sh: real
// pictures and archives, whole, cut short, with a sector zeroed and with a block of another
// file inside, deleted ones left alone, and one deleted picture whose clusters a later file
// took. Each file must get the verdict its bytes on the card call for, with a reason that says
// where; `recover --skip-overwritten` must save every file that plain `recover` brings back
// with its true content and nothing that is not one of the files written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run_velmora.h"
#include "support/sha256.h"
#include "temp_dir.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

struct TruthRow {
  std::string name;
  std::string state;
  int64_t size = 0;
  std::string sha256;
  std::string expected;
};

struct ListedFile {
  std::string name;
  std::string state;
  int64_t size = 0;
  std::string verdict;
  std::string reason;
};

// One card for the whole suite: it takes a few seconds to make.
class VerdictCard {
 public:
  static VerdictCard& Get() {
    static VerdictCard card;
    return card;
  }
  bool ok = false;
  std::string error;
  std::unique_ptr<TempDir> work;
  fs::path image;
  std::vector<TruthRow> truth;
  std::vector<ListedFile> listed;
  std::string scanText;

  // The listed file that is the truth row's: a deleted FAT entry may have lost its first letter.
  const ListedFile* Find(const TruthRow& row) const {
    for (const ListedFile& f : listed) {
      if (f.size == row.size && f.name.size() == row.name.size() && f.name.substr(1) == row.name.substr(1) &&
          (f.state == "existing") == (row.state == "existing")) {
        return &f;
      }
    }
    return nullptr;
  }

 private:
  VerdictCard() {
    work = std::make_unique<TempDir>("verdicts");
    if (work->Path().empty()) {
      error = "no temporary folder";
      return;
    }
    const std::string make = std::string(VELMORA_TOOLS_DIR) + "/make_verdict_card.sh " +
                             Quote(work->Path().string()) + " >" +
                             Quote((work->Path() / "make.log").string()) + " 2>&1";
    if (std::system(make.c_str()) != 0) {
      error = "tools/make_verdict_card.sh failed: see " + (work->Path() / "make.log").string();
      return;
    }
    image = work->Path() / "verdict_card.img";
    std::ifstream in(work->Path() / "verdict_card.truth.tsv");
    for (std::string line; std::getline(in, line);) {
      std::istringstream fields(line);
      TruthRow row;
      std::string size;
      std::getline(fields, row.name, '\t');
      std::getline(fields, row.state, '\t');
      std::getline(fields, size, '\t');
      std::getline(fields, row.sha256, '\t');
      std::getline(fields, row.expected, '\t');
      row.size = std::stoll(size);
      truth.push_back(row);
    }
    const CommandResult r = RunVelmora("scan -q --json - " + Quote(image.string()));
    if (r.status != 0) {
      error = "scan failed: " + r.err;
      return;
    }
    const nlohmann::json doc = nlohmann::json::parse(r.out);
    std::vector<const nlohmann::json*> stack{&doc["tree"]};
    while (!stack.empty()) {
      const nlohmann::json* node = stack.back();
      stack.pop_back();
      if (node->contains("children")) {
        for (const auto& child : (*node)["children"]) stack.push_back(&child);
        continue;
      }
      if (!node->contains("verdict")) {
        error = "a file without a verdict: " + node->dump();
        return;
      }
      listed.push_back(
          {(*node)["name"], (*node)["state"], (*node)["size"], (*node)["verdict"], (*node)["verdictReason"]});
    }
    scanText = RunVelmora("scan -q " + Quote(image.string())).out;
    ok = !truth.empty();
  }
};

struct VerdictCase {
  const char* name;     // the test's row name
  const char* file;     // as written on the card
  const char* verdict;  // expected
  const char* reason;   // a part of the expected reason
};

void PrintTo(const VerdictCase& c, std::ostream* os) { *os << c.file; }

class VerdictCardTest : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(VerdictCardTest, FileGetsTheVerdictItsBytesCallFor) {
  const VerdictCard& card = VerdictCard::Get();
  ASSERT_TRUE(card.ok) << card.error;
  const VerdictCase& c = GetParam();
  const TruthRow* row = nullptr;
  for (const TruthRow& t : card.truth) {
    if (t.name == c.file) row = &t;
  }
  ASSERT_NE(row, nullptr) << "the card script wrote no " << c.file;
  ASSERT_EQ(row->expected, c.verdict) << "the table and the card script disagree";
  const ListedFile* listed = card.Find(*row);
  ASSERT_NE(listed, nullptr) << c.file << " is not listed: a verdict never hides a file";
  EXPECT_EQ(listed->verdict, c.verdict) << listed->reason;
  // {size} stands for the file's size, {half} for the sector boundary half way in.
  std::string reason = c.reason;
  for (const auto& [key, value] : {std::pair<std::string, int64_t>{"{size}", row->size},
                                   std::pair<std::string, int64_t>{"{half}", row->size / 2 / 512 * 512}}) {
    for (size_t at = reason.find(key); at != std::string::npos; at = reason.find(key)) {
      reason.replace(at, key.size(), std::to_string(value));
    }
  }
  EXPECT_NE(listed->reason.find(reason), std::string::npos) << listed->reason;
  // The text tree shows it too.
  EXPECT_NE(card.scanText.find(std::string(c.verdict) + " "), std::string::npos) << card.scanText;
  bool shown = false;
  std::istringstream lines(card.scanText);
  for (std::string line; std::getline(lines, line);) {
    if (line.ends_with("/" + listed->name))
      shown = line.find("  " + std::string(c.verdict) + " ") != std::string::npos;
  }
  EXPECT_TRUE(shown) << card.scanText;
}

// GONE.JPG's first cluster (3: DCIM's folder takes 2) went to NEW.JPG; the scanner guesses the
// rest of a deleted file through free clusters only, so its other clusters are not NEW.JPG's.
// Cut copies run past their end; a zeroed sector or a foreign block breaks a JPEG's scan data
// or a PNG's or ZIP's CRC where it starts (byte 18432 of PHOTO.JPG's 37411, half way in on a
// sector boundary).
INSTANTIATE_TEST_SUITE_P(
    Files, VerdictCardTest,
    ::testing::Values(
        VerdictCase{"JpegWhole", "PHOTO.JPG", "intact", "JPEG structure checks out"},
        VerdictCase{"JpegCut", "PHOTCUT.JPG", "damaged", "past the file's end at byte {size}"},
        VerdictCase{"JpegSectorZeroed", "PHOTZERO.JPG", "damaged", "JPEG data ends at byte {half} of {size}"},
        VerdictCase{"JpegForeignBlock", "PHOTBLCK.JPG", "damaged", "JPEG data ends at byte"},
        VerdictCase{"PngWhole", "DRAWING.PNG", "intact", "PNG structure checks out"},
        VerdictCase{"PngCut", "DRAWCUT.PNG", "damaged", "PNG structure cannot be followed"},
        VerdictCase{"PngSectorZeroed", "DRAWZERO.PNG", "damaged", "PNG data ends at byte"},
        VerdictCase{"PngForeignBlock", "DRAWBLCK.PNG", "damaged", "PNG data ends at byte"},
        VerdictCase{"ZipWhole", "ARCHIVE.ZIP", "intact", "ZIP structure checks out"},
        VerdictCase{"ZipCut", "ARCHCUT.ZIP", "damaged", "past the file's end at byte {size}"},
        VerdictCase{"ZipSectorZeroed", "ARCHZERO.ZIP", "damaged", "ZIP data ends at byte"},
        VerdictCase{"ZipForeignBlock", "ARCHBLCK.ZIP", "damaged", "ZIP data ends at byte"},
        VerdictCase{"JpegWithATrailer", "TRAIL.JPG", "intact", "3000 bytes of other data follow it"},
        VerdictCase{"DeletedJpegUntouched", "KEPT1.JPG", "intact", "JPEG"},
        VerdictCase{"DeletedPngUntouched", "KEPT2.PNG", "intact", "PNG"},
        VerdictCase{"DeletedZipUntouched", "KEPT3.ZIP", "intact", "ZIP"},
        VerdictCase{"DeletedClustersReused", "GONE.JPG", "overwritten", "cluster 3 "},
        VerdictCase{"ReusedClustersNameTheirFile", "GONE.JPG", "overwritten", " to NEW.JPG"},
        VerdictCase{"LaterFileOnReusedClusters", "NEW.JPG", "intact", "JPEG"}),
    [](const ::testing::TestParamInfo<VerdictCase>& info) { return std::string(info.param.name); });

// Every file of the truth is in the table above.
TEST(VerdictCardTruth, EveryWrittenFileIsListedWithItsExpectedVerdict) {
  const VerdictCard& card = VerdictCard::Get();
  ASSERT_TRUE(card.ok) << card.error;
  for (const TruthRow& row : card.truth) {
    SCOPED_TRACE(row.name);
    const ListedFile* listed = card.Find(row);
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->verdict, row.expected) << listed->reason;
  }
}

// With the content checks switched off no file is read for its verdict: what the file system
// proves (clusters a live file took) still stands, every other file is unchecked and says why,
// and none is called intact.
TEST(VerdictCardChecksOff, OnlyTheTreeJudgesAndTheRestSayTheChecksWereOff) {
  const VerdictCard& card = VerdictCard::Get();
  ASSERT_TRUE(card.ok) << card.error;
  const CommandResult r = RunVelmora("scan -q --no-checks --json - " + Quote(card.image.string()));
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json doc = nlohmann::json::parse(r.out);
  std::map<std::string, uint64_t> counted;
  std::map<std::string, std::string> byName;  // name/size -> verdict
  std::vector<const nlohmann::json*> stack{&doc["tree"]};
  size_t files = 0;
  while (!stack.empty()) {
    const nlohmann::json* node = stack.back();
    stack.pop_back();
    if (node->contains("children")) {
      for (const auto& child : (*node)["children"]) stack.push_back(&child);
      continue;
    }
    ++files;
    const std::string verdict = (*node)["verdict"];
    const std::string reason = (*node)["verdictReason"];
    SCOPED_TRACE(node->dump());
    EXPECT_NE(verdict, "intact");
    if (verdict == "unchecked") {
      EXPECT_EQ(reason, "content checks were switched off");
    }
    ++counted[verdict];
    byName[std::string((*node)["name"]) + "/" + std::to_string((*node)["size"].get<int64_t>())] = verdict;
  }
  ASSERT_GT(files, 0u);
  EXPECT_EQ(counted["unchecked"], doc["summary"]["verdicts"]["unchecked"].get<uint64_t>());
  // The reused clusters are the file system's evidence: those files are overwritten either way.
  size_t reused = 0;
  for (const ListedFile& f : card.listed) {
    if (f.verdict != "overwritten" || f.reason.rfind("cluster", 0) != 0) continue;
    ++reused;
    EXPECT_EQ(byName[f.name + "/" + std::to_string(f.size)], "overwritten") << f.name;
  }
  EXPECT_GT(reused, 0u);
  const CommandResult both = RunVelmora("recover -q --no-checks --intact-only " + Quote(card.image.string()) +
                                        " --to " + Quote((card.work->Path() / "both").string()));
  EXPECT_NE(both.status, 0) << "--intact-only needs the checks";
}

// The SHA-256 of every file a report says was saved, with its verdict.
std::vector<std::pair<std::string, std::string>> SavedByReport(const fs::path& to) {
  std::vector<std::pair<std::string, std::string>> saved;  // sha256, verdict
  std::ifstream in(to / "report.json");
  const nlohmann::json report = nlohmann::json::parse(in, nullptr, false);
  if (!report.is_object() || !report.contains("files")) return saved;
  for (const auto& entry : report["files"]) saved.emplace_back(entry["sha256"], entry.value("verdict", ""));
  return saved;
}

TEST(VerdictCardRecover, SkipOverwrittenSavesEveryGoodFileAndNoJunk) {
  const VerdictCard& card = VerdictCard::Get();
  ASSERT_TRUE(card.ok) << card.error;
  std::set<std::string> written;
  for (const TruthRow& row : card.truth) written.insert(row.sha256);
  const fs::path all = card.work->Path() / "all";
  const fs::path skipped = card.work->Path() / "skipped";
  const CommandResult plain =
      RunVelmora("recover -q --no-raw " + Quote(card.image.string()) + " --to " + Quote(all.string()));
  ASSERT_EQ(plain.status, 0) << plain.out << plain.err;
  const CommandResult skip = RunVelmora("recover -q --no-raw --skip-overwritten " +
                                        Quote(card.image.string()) + " --to " + Quote(skipped.string()));
  ASSERT_EQ(skip.status, 0) << skip.out << skip.err;
  EXPECT_NE(skip.out.find("Verdicts: "), std::string::npos) << skip.out;
  const auto allSaved = SavedByReport(all);
  const auto skipSaved = SavedByReport(skipped);
  std::set<std::string> skipHashes;
  for (const auto& entry : skipSaved) skipHashes.insert(entry.first);
  ASSERT_FALSE(allSaved.empty());
  // Plain recover saves the overwritten file too: the verdict hides nothing.
  bool junkInAll = false;
  for (const auto& [hash, verdict] : allSaved) {
    if (written.count(hash) == 0) {
      junkInAll = true;
      EXPECT_EQ(verdict, "overwritten") << hash;
    } else {
      EXPECT_EQ(skipHashes.count(hash), 1u) << "a good file was left out: " << hash;
    }
  }
  EXPECT_TRUE(junkInAll) << "the card holds no overwritten file";
  for (const auto& [hash, verdict] : skipSaved) {
    EXPECT_EQ(written.count(hash), 1u) << "junk saved: " << hash << " (" << verdict << ")";
    EXPECT_NE(verdict, "overwritten");
  }
}

TEST(VerdictCardRecover, IntactOnlySavesOnlyIntactFiles) {
  const VerdictCard& card = VerdictCard::Get();
  ASSERT_TRUE(card.ok) << card.error;
  const fs::path to = card.work->Path() / "intact";
  const CommandResult r = RunVelmora("recover -q --no-raw --intact-only " + Quote(card.image.string()) +
                                     " --to " + Quote(to.string()));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const auto saved = SavedByReport(to);
  size_t intact = 0;
  for (const TruthRow& row : card.truth) intact += row.expected == "intact";
  EXPECT_EQ(saved.size(), intact);
  for (const auto& [hash, verdict] : saved) EXPECT_EQ(verdict, "intact") << hash;
}

// The summary counts each verdict and what the verdict options left out, in the JSON and in
// the text.
TEST(VerdictCardRecover, TheSummaryCountsWhatTheVerdictsLeftOut) {
  const VerdictCard& card = VerdictCard::Get();
  ASSERT_TRUE(card.ok) << card.error;
  const CommandResult json =
      RunVelmora("recover -q --no-raw --intact-only " + Quote(card.image.string()) + " --to " +
                 Quote((card.work->Path() / "counted").string()) + " --json -");
  ASSERT_EQ(json.status, 0) << json.out << json.err;
  const nlohmann::json doc = nlohmann::json::parse(json.out);
  const nlohmann::json& verdicts = doc["verdicts"];
  const uint64_t judged = verdicts["intact"].get<uint64_t>() + verdicts["damaged"].get<uint64_t>() +
                          verdicts["overwritten"].get<uint64_t>() + verdicts["unchecked"].get<uint64_t>();
  EXPECT_EQ(verdicts["intact"].get<uint64_t>(), doc["files"].get<uint64_t>());
  EXPECT_GT(verdicts["overwritten"].get<uint64_t>(), 0u);
  // Every file not intact was left out for its verdict alone, the overwritten ones counted apart.
  EXPECT_EQ(verdicts["leftOut"]["overwritten"], verdicts["overwritten"]);
  EXPECT_EQ(verdicts["leftOut"]["notIntact"].get<uint64_t>(),
            judged - verdicts["intact"].get<uint64_t>() - verdicts["overwritten"].get<uint64_t>());

  const CommandResult text = RunVelmora("recover --no-raw --skip-overwritten " + Quote(card.image.string()) +
                                        " --to " + Quote((card.work->Path() / "told").string()));
  ASSERT_EQ(text.status, 0) << text.out << text.err;
  const std::string expected = "Left out: " + verdicts["overwritten"].dump() + " file";
  EXPECT_NE(text.out.find(expected), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("judged overwritten."), std::string::npos) << text.out;
  EXPECT_EQ(text.out.find("not judged intact"), std::string::npos) << text.out;
}

}  // namespace
}  // namespace velmora::test
