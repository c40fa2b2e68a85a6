// The saved-files report that `recover` leaves in the destination: report.json and report.csv
// say, for every file tried, where it came from and where it went, with the SHA-256 of what
// reached the disk; a stopped save lists its cut-off file as failed, never as saved.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run_velmora.h"
#include "support/image_fixture.h"
#include "support/sha256.h"
#include "temp_dir.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

nlohmann::json ReadJson(const fs::path& path) {
  std::ifstream in(path);
  return nlohmann::json::parse(in, nullptr, false);
}

std::vector<std::string> ReadLines(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every regular file the save left, the report files aside.
std::set<std::string> FilesBelow(const fs::path& folder) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().parent_path() != folder) files.insert(entry.path().string());
  }
  return files;
}

struct ReportCase {
  const char* name;
  const char* image;
  const char* environment;  // a planned interrupt, or ""
  int status;
  bool complete;
};

void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

class SavedFilesReportTest : public ::testing::TestWithParam<ReportCase> {};

// Each saved file's hash is recomputed from the disk; every file the save left is in the
// report; the CSV has a row per entry.
TEST_P(SavedFilesReportTest, ListsEveryFileTriedWithTheHashOfWhatWasWritten) {
  const ReportCase& c = GetParam();
  ImageFixture image(c.image);
  ASSERT_TRUE(image.Ok()) << image.Error();
  TempDir out(std::string("report-") + c.name);
  const CommandResult r = RunVelmora(
      "recover " + Quote(image.Path()) + " -q --to " + Quote(out.Path()) + " --json -", c.environment);
  ASSERT_EQ(r.status, c.status) << r.err;
  const auto summary = nlohmann::json::parse(r.out);
  ASSERT_TRUE(summary["report"].is_object()) << r.out;
  const fs::path jsonPath = summary["report"]["json"].get<std::string>();
  const fs::path csvPath = summary["report"]["csv"].get<std::string>();
  EXPECT_EQ(jsonPath, out.Path() / "report.json");
  EXPECT_EQ(csvPath, out.Path() / "report.csv");

  const auto report = ReadJson(jsonPath);
  ASSERT_FALSE(report.is_discarded());
  EXPECT_EQ(report["complete"], c.complete);
  EXPECT_EQ(report["destination"], out.Path().string());
  EXPECT_EQ(report["files"].size(), summary["files"].get<size_t>());
  // The failed files, a stopped one among them, as the summary lists them.
  EXPECT_EQ(report["failed"].size(), summary["failedFiles"].size());

  std::set<std::string> listed;
  int withOffset = 0;
  for (const auto& file : report["files"]) {
    const std::string path = file["savedPath"];
    SCOPED_TRACE(path);
    listed.insert(path);
    EXPECT_EQ(file["sha256"], FileSha256Hex(path));
    EXPECT_EQ(static_cast<uintmax_t>(file["size"].get<int64_t>()), fs::file_size(path));
    EXPECT_TRUE(file["originalPath"].get<std::string>().starts_with("/")) << file;
    // Data kept inside an NTFS record has no extent of its own.
    EXPECT_TRUE(file["sourceOffset"].is_number() || file["sourceOffset"].is_null()) << file;
    if (file["sourceOffset"].is_number()) ++withOffset;
  }
  EXPECT_GT(withOffset, 0);
  for (const auto& failed : report["failed"]) {
    SCOPED_TRACE(failed.dump());
    EXPECT_FALSE(failed["reason"].get<std::string>().empty());
    // A cut-off file never keeps its real name.
    EXPECT_FALSE(fs::exists(failed["path"].get<std::string>()));
    if (failed["keptAs"].is_string()) {
      const std::string kept = failed["keptAs"];
      EXPECT_TRUE(kept.ends_with(".incomplete")) << kept;
      listed.insert(kept);
    }
  }
  EXPECT_EQ(FilesBelow(out.Path()), listed);
  EXPECT_EQ(ReadLines(csvPath).size(), 1 + report["files"].size() + report["failed"].size());
}

const ReportCase kReportCases[] = {
    {"demo_card", "demo/card.img.gz", "", 0, true},
    {"ntfs", "ntfs/ntfs_files.img.gz", "", 0, true},
    // Stopped after the first 100 kB written: the file being written then is set aside.
    {"stopped_save", "demo/card.img.gz", "VELMORA_INTERRUPT_AT=save:100000", 5, false},
};

INSTANTIATE_TEST_SUITE_P(Sources, SavedFilesReportTest, ::testing::ValuesIn(kReportCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SavedFilesReport, ANameTakenInTheDestinationGetsANumberedReport) {
  ImageFixture image("demo/card.img.gz");
  ASSERT_TRUE(image.Ok()) << image.Error();
  TempDir out("report-numbered");
  std::ofstream(out.Path() / "report.json") << "mine";
  const CommandResult r =
      RunVelmora("recover " + Quote(image.Path()) + " -q --to " + Quote(out.Path()) + " --json -");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(nlohmann::json::parse(r.out)["report"]["json"], (out.Path() / "report_000.json").string());
  std::ifstream mine(out.Path() / "report.json");
  std::stringstream text;
  text << mine.rdbuf();
  EXPECT_EQ(text.str(), "mine");
}

}  // namespace
}  // namespace velmora::test
