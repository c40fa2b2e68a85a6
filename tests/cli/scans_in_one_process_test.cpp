// Scans of different images with different options in one process, one after the other and
// at the same time on two threads, give what `velmora scan --json` gives for each image in a
// process of its own: every scan has its own settings, analysers and folder numbering.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/scan_setup.h"
#include "cli/options.h"
#include "cli/scan_arguments.h"
#include "cli/tree_output.h"
#include "run_velmora.h"
#include "scan/intelligent_search_callback.h"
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
// differ in the carved types; the last two carve files of many types.
const ScanRow ROWS[] = {
    {"ReformattedFat16", "fat/reformatted_fat16.img.gz", "", Options(false, "")},
    {"ZeroedFat32JpegPng", "fat/zeroed_fat32.img.gz", "--types jpg,png", Options(false, "jpg,png")},
    {"CorpusRawOnly", "carving/fat32_corpus.img.gz", "--raw-only", Options(true, "")},
    {"RawCorpusJpegPdf", "carving/raw_corpus.img.gz", "--types jpg,pdf", Options(false, "jpg,pdf")},
};

// The "tree" member of `velmora scan --json` run on the image in a process of its own.
nlohmann::json TreeOfOwnProcess(const ScanRow& row, const std::string& image) {
  const CommandResult run = RunVelmora(std::string("scan ") + row.flags + " --json - " + Quote(image));
  EXPECT_EQ(run.status, 0) << run.err;
  const nlohmann::json json = nlohmann::json::parse(run.out, nullptr, false);
  EXPECT_FALSE(json.is_discarded()) << run.err;
  return json.is_discarded() ? nlohmann::json() : json["tree"];
}

// Two scans meet after their first chunk: each waits there (10 s at most) until the other
// has searched its first chunk too, so that both are inside their passes at once, each with
// its analysers made and its signature table built.
class Meeting {
 public:
  void Arrive() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++arrived_;
    arrivals_.notify_all();
    arrivals_.wait_for(lock, std::chrono::seconds(10), [&] { return arrived_ >= 2; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrivals_;
  int arrived_ = 0;
};

class MeetingProgress : public IScanFlowProgress, private IIntelligentSearchCallback {
 public:
  explicit MeetingProgress(Meeting& meeting) : meeting_(meeting) {}
  IIntelligentSearchCallback* ScanCallback() override { return this; }
  IDIRBuildCallback* BuildCallback() override { return nullptr; }

 private:
  void SetProgress(uint64_t /*chunk*/) override {
    if (!met_) meeting_.Arrive();
    met_ = true;
  }
  void SetRange(uint64_t /*first*/, uint64_t /*last*/) override {}
  bool IsCancelled() override { return false; }
  void PumpMessages() override {}
  void GetStatistics(SearchStatistics* /*out*/) override {}
  void SetStatistics(const SearchStatistics* /*in*/) override {}

  Meeting& meeting_;
  bool met_ = false;
};

// The same scan in this process, set up as the command line sets it up.
nlohmann::json TreeInThisProcess(const ScanRow& row, const std::string& image,
                                 IScanFlowProgress* progress = nullptr) {
  ScanOptions scanOptions;
  if (auto error = cli::ApplyScanOptions(row.options, scanOptions)) return *error;
  SourceOpenResult opened = OpenSource(image);
  if (!opened.ok) return opened.message;
  ScanTarget target;
  if (auto error = cli::ChooseScanTarget(opened.source, "", target)) return *error;
  const ScanAndBuildRequest request{target.device, target.volumes, false, false};
  const ScanAndBuildResult result = RunScanAndBuild(scanOptions, request, progress);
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

// Pairs of scans at the same time: the folder-rebuilding cards, and two carving ones, whose
// analysers are in use all through their passes.
class ScansAtTheSameTime : public ScansInOneProcess,
                           public testing::WithParamInterface<std::pair<size_t, size_t>> {};

TEST_P(ScansAtTheSameTime, OnTwoThreadsEachGivesWhatItsOwnProcessGives) {
  const size_t a = GetParam().first;
  const size_t b = GetParam().second;
  Meeting meeting;
  MeetingProgress firstProgress(meeting);
  MeetingProgress secondProgress(meeting);
  nlohmann::json first;
  nlohmann::json second;
  std::thread one([&] { first = TreeInThisProcess(ROWS[a], Image(a), &firstProgress); });
  std::thread two([&] { second = TreeInThisProcess(ROWS[b], Image(b), &secondProgress); });
  one.join();
  two.join();
  EXPECT_EQ(first, expected_[a]) << ROWS[a];
  EXPECT_EQ(second, expected_[b]) << ROWS[b];
}

INSTANTIATE_TEST_SUITE_P(Pairs, ScansAtTheSameTime,
                         testing::Values(std::pair<size_t, size_t>{0, 1}, std::pair<size_t, size_t>{2, 3}),
                         [](const auto& info) {
                           return std::string(ROWS[info.param.first].name) + "And" +
                                  ROWS[info.param.second].name;
                         });

}  // namespace
}  // namespace velmora::test
