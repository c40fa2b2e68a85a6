// Scans of different images with different options in one process, one after the other and
// at the same time on two threads, give what `velmora scan --json` gives for each image in a
// process of its own: every scan has its own settings, analysers and folder numbering.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "app/scan_setup.h"
#include "cli/options.h"
#include "cli/scan_arguments.h"
#include "cli/tree_output.h"
#include "run_velmora.h"
#include "storage/devices/source_open.h"
#include "support/image_fixture.h"

namespace velmora::test {
namespace {

struct ScanRow {
  const char* name;
  const char* image;  // below tests/data/
  const char* flags;  // the scan options, as typed
  cli::ScanCommandOptions options;
  friend std::ostream& operator<<(std::ostream& out, const ScanRow& row) { return out << row.name; }
};

cli::ScanCommandOptions Options(bool rawOnly, const char* types) {
  cli::ScanCommandOptions options;
  options.rawOnly = rawOnly;
  options.types = types;
  return options;
}

// Both FAT cards lose folder names, so their trees hold made-up "DIR<n>" folders; the rows
// differ in the carved types, and the last carves alone.
const ScanRow ROWS[] = {
    {"ReformattedFat16", "fat/reformatted_fat16.img.gz", "", Options(false, "")},
    {"ZeroedFat32JpegPng", "fat/zeroed_fat32.img.gz", "--types jpg,png", Options(false, "jpg,png")},
    {"CorpusRawOnly", "carving/fat32_corpus.img.gz", "--raw-only", Options(true, "")},
};

// The "tree" member of `velmora scan --json` run on the image in a process of its own.
nlohmann::json TreeOfOwnProcess(const ScanRow& row, const std::string& image) {
  const CommandResult run = RunVelmora(std::string("scan ") + row.flags + " --json - " + Quote(image));
  EXPECT_EQ(run.status, 0) << run.err;
  const nlohmann::json json = nlohmann::json::parse(run.out, nullptr, false);
  EXPECT_FALSE(json.is_discarded()) << run.err;
  return json.is_discarded() ? nlohmann::json() : json["tree"];
}

// The same scan in this process, set up as the command line sets it up.
nlohmann::json TreeInThisProcess(const ScanRow& row, const std::string& image) {
  ScanOptions scanOptions;
  if (auto error = cli::ApplyScanOptions(row.options, scanOptions)) return *error;
  SourceOpenResult opened = OpenSource(image);
  if (!opened.ok) return opened.message;
  ScanTarget target;
  if (auto error = cli::ChooseScanTarget(opened.source, "", target)) return *error;
  const ScanAndBuildRequest request{target.device, target.volumes, false, false};
  const ScanAndBuildResult result = RunScanAndBuild(scanOptions, request, nullptr);
  if (!result.root) return "no tree";
  return nlohmann::json::parse(cli::TreeToJson(result.root.get(), {}, true).dump());
}

class ScansInOneProcess : public testing::Test {
 protected:
  void SetUp() override {
    for (const ScanRow& row : ROWS) {
      fixtures_.push_back(std::make_unique<ImageFixture>(row.image));
      ASSERT_TRUE(fixtures_.back()->Ok()) << fixtures_.back()->Error();
      expected_.push_back(TreeOfOwnProcess(row, fixtures_.back()->Path()));
      ASSERT_TRUE(expected_.back().is_object()) << row;
    }
  }

  std::string Image(size_t row) const { return fixtures_[row]->Path(); }

  std::vector<std::unique_ptr<ImageFixture>> fixtures_;
  std::vector<nlohmann::json> expected_;
};

TEST_F(ScansInOneProcess, OneAfterAnotherEachGivesWhatItsOwnProcessGives) {
  // Twice round: the second scan of an image follows scans of the others.
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < std::size(ROWS); ++i) {
      SCOPED_TRACE(std::string(ROWS[i].name) + " round " + std::to_string(round));
      EXPECT_EQ(TreeInThisProcess(ROWS[i], Image(i)), expected_[i]);
    }
  }
}

TEST_F(ScansInOneProcess, AtTheSameTimeOnTwoThreadsEachGivesWhatItsOwnProcessGives) {
  nlohmann::json first;
  nlohmann::json second;
  std::thread one([&] { first = TreeInThisProcess(ROWS[0], Image(0)); });
  std::thread two([&] { second = TreeInThisProcess(ROWS[1], Image(1)); });
  one.join();
  two.join();
  EXPECT_EQ(first, expected_[0]);
  EXPECT_EQ(second, expected_[1]);
}

}  // namespace
}  // namespace velmora::test
