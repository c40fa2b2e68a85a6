// The wizard's save run on a real card image: every checked file into a volume folder, the
// figures the saving window reads, a cancel, and one file to a name that must not exist.
#include "app/screens/save_job.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

#include "app/scan_and_build_flow.h"
#include "app/scan_setup.h"
#include "app/screens/device_inventory.h"
#include "app/screens/raw_type_ids.h"
#include "app/screens/wizard_scan_options.h"
#include "cli/run_velmora.h"
#include "filetree/file_properties.h"
#include "filetree/file_system_node.h"
#include "platform/unique_name.h"
#include "qt_test_environment.h"
#include "scan/scan_options.h"
#include "support/image_fixture.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// The saved files: everything below the volume folders (the report lies beside them).
size_t FilesBelow(const fs::path& dir) {
  size_t count = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    // report.json and report.csv lie directly in `dir`, so files whose parent is `dir` itself are
    // not counted.
    count += entry.is_regular_file() && entry.path().parent_path() != dir ? 1 : 0;
  }
  return count;
}

// Scans the card image afresh for each test and checks every node, so a test starts with a tree
// that is ready to save. The members are destroyed in reverse order: the tree goes before the
// image whose device it was scanned from, and the image before the fixture that provides its file.
class SaveJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fixture_.Ok()) << fixture_.Error();
    // The selection of raw types outlives a single test, so it is reset before WizardScanOptions
    // is called for the scan.
    ResetRawTypeSelection();
    std::string reason;
    image_ = OpenImageSource(fixture_.Path(), &reason);
    ASSERT_TRUE(image_) << reason;
    ScanAndBuildRequest request;
    request.device = image_->source.device.get();
    request.volumes = image_->volumes;
    ScanAndBuildResult result = RunScanAndBuild(WizardScanOptions(), request, nullptr);
    tree_ = std::move(result.root);
    ASSERT_TRUE(tree_);
    // A plain view into tree_, valid as long as tree_ holds the nodes.
    root_ = static_cast<CFileSystemNode*>(tree_.get());
    // SaveChecked saves what is checked, so without this the runs would have nothing to write.
    ASSERT_TRUE(root_->ApplyCheckState(root_, false, CHECK_FULL));
    dir_ = fs::temp_directory_path() / test::UniqueName("velmora-save-job");
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs `job` to its end as the saving window does: the end arrives as a queued signal.
  static SaveOutcome RunToEnd(SaveJob* job) {
    // Takes ownership, so the caller's pointer is dangling once this function returns. The outcome
    // is returned by value and remains usable.
    std::unique_ptr<SaveJob> owner(job);
    QEventLoop loop;
    // Connected before Start so that a quick save cannot finish unheard. Being queued, the quit is
    // delivered inside exec. Called directly before exec had begun, it would have no effect and
    // the loop would go on waiting.
    QObject::connect(job, &SaveJob::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    // Bounds the wait to a minute, so a save that hangs does not hang the test run.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    job->Start();
    loop.exec();
    return job->TakeOutcome();
  }

  // Walks the tree depth first without recursion: down to the first child where there is one,
  // otherwise on to the next sibling. Returns the first file with exactly this name, or null when
  // none matches. The name is case-sensitive.
  CFileNode* FindFile(const std::u16string& name) {
    for (CFileNode* node = root_->firstChild; node != nullptr;) {
      if (!node->IsFolder() && node->GetProperties() && name == node->GetProperties()->GetName()) return node;
      if (node->firstChild) {
        node = node->firstChild;
        continue;
      }
      // At the end of a sibling list, climbs until an ancestor has a next sibling. Reaching a
      // child of the root that has none sets node to null, which ends the walk and keeps it from
      // leaving the tree.
      while (node != nullptr && node->nextSibling == nullptr)
        node = node->parent == root_ ? nullptr : node->parent;
      if (node != nullptr) node = node->nextSibling;
    }
    return nullptr;
  }

  test::ImageFixture fixture_{"fat/card_fat16.img.gz"};
  std::unique_ptr<ImageSource> image_;
  TreePtr tree_;
  CFileSystemNode* root_ = nullptr;
  fs::path dir_;
};

TEST_F(SaveJobTest, SavesEveryCheckedFileIntoTheVolumeFolder) {
  CheckCounters counters;
  // The expected numbers come from the tree's own counters, so the checks follow the image if its
  // files change.
  root_->GetCheckCounters(&counters);
  SaveJob* job = SaveJob::SaveChecked(root_, image_->source.device.get(), dir_.string());
  const SaveOutcome outcome = RunToEnd(job);
  ASSERT_EQ(outcome.folders.size(), 1u);
  EXPECT_EQ(fs::path(outcome.folders.front()).filename(), "1 FAT16");
  EXPECT_EQ(outcome.filesSaved, counters.checkedFileCount);
  EXPECT_EQ(FilesBelow(dir_), counters.checkedFileCount);
  EXPECT_TRUE(outcome.failed.empty());
  EXPECT_FALSE(outcome.cancelled);
  EXPECT_EQ(outcome.summary.filesSaved, counters.checkedFileCount);
  EXPECT_EQ(outcome.summary.filesFailed, 0u);
  ASSERT_TRUE(outcome.report) << outcome.reportError;
  EXPECT_EQ(outcome.report->json, (dir_ / "report.json").string());
  EXPECT_EQ(outcome.report->csv, (dir_ / "report.csv").string());
}

TEST_F(SaveJobTest, FiguresReachTheTotals) {
  // Keeps the job in the test and does not use RunToEnd, which would delete it before Snapshot
  // could be read.
  auto job =
      std::unique_ptr<SaveJob>(SaveJob::SaveChecked(root_, image_->source.device.get(), dir_.string()));
  QEventLoop loop;
  QObject::connect(job.get(), &SaveJob::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
  job->Start();
  loop.exec();
  const SaveFigures figures = job->Snapshot();
  CheckCounters counters;
  root_->GetCheckCounters(&counters);
  EXPECT_EQ(figures.totalFiles, static_cast<int32_t>(counters.checkedFileCount));
  EXPECT_EQ(figures.totalBytes, counters.checkedBytes);
  EXPECT_EQ(figures.savedBytes, counters.checkedBytes);
  EXPECT_FALSE(figures.currentFile.isEmpty());
}

TEST_F(SaveJobTest, ACancelledSaveSaysSo) {
  SaveJob* job = SaveJob::SaveChecked(root_, image_->source.device.get(), dir_.string());
  // Cancelled before it starts, so the result does not depend on how fast the machine saves. The
  // request has to survive Start, which RunToEnd calls afterwards.
  job->Cancel();
  const SaveOutcome outcome = RunToEnd(job);
  EXPECT_TRUE(outcome.cancelled);
  EXPECT_LT(outcome.filesSaved, 24u);
  EXPECT_TRUE(outcome.summary.stopped);
  // A stopped save still accounts for each of the card's 24 checked files: whatever was not saved
  // or failed is counted as skipped.
  EXPECT_EQ(outcome.summary.filesSaved + outcome.summary.filesFailed + outcome.summary.filesSkipped, 24u);
  // The report was begun as complete; the stop turns it into a partial one that still parses.
  ASSERT_TRUE(outcome.report) << outcome.reportError;
  std::ifstream in(outcome.report->json);
  // The last argument turns exceptions off. Text that does not parse then gives a discarded value,
  // which the next line checks before the report is used.
  const auto report = nlohmann::json::parse(in, nullptr, false);
  ASSERT_FALSE(report.is_discarded());
  EXPECT_EQ(report["complete"], false);
}

TEST_F(SaveJobTest, OneFileNeverReplacesAnother) {
  CFileNode* node = FindFile(u"README.TXT");
  ASSERT_NE(node, nullptr);
  const fs::path path = dir_ / "readme.txt";
  SaveOutcome outcome = RunToEnd(SaveJob::SaveOne(node, image_->source.device.get(), path.string()));
  EXPECT_TRUE(outcome.singleSaved);
  EXPECT_EQ(fs::file_size(path), 1000u);

  // The same name again: refused, and the first copy stays as it is.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << "mine";
  // The file now holds 4 bytes and the source 1000, so the size at the end tells whether it was
  // overwritten.
  outcome = RunToEnd(SaveJob::SaveOne(node, image_->source.device.get(), path.string()));
  EXPECT_FALSE(outcome.singleSaved);
  // A name already taken is a failure with a reason, not a cancel, so the two can be told apart.
  EXPECT_FALSE(outcome.cancelled);
  ASSERT_EQ(outcome.failed.size(), 1u);
  EXPECT_FALSE(outcome.failed.front().reason.empty());
  EXPECT_EQ(fs::file_size(path), 4u);
}

TEST_F(SaveJobTest, ACancelledFileLeavesNothing) {
  CFileNode* node = FindFile(u"Fragmented Video.bin");
  ASSERT_NE(node, nullptr);
  const fs::path path = dir_ / "video.bin";
  SaveJob* job = SaveJob::SaveOne(node, image_->source.device.get(), path.string());
  job->Cancel();
  const SaveOutcome outcome = RunToEnd(job);
  EXPECT_FALSE(outcome.singleSaved);
  EXPECT_TRUE(outcome.cancelled);
  // Looks at the whole folder and not just at `path`, so a partial file left under another name
  // would be noticed too.
  EXPECT_TRUE(fs::is_empty(dir_));
}

// The wizard's save and `velmora recover` of the same card write the same report.json and
// report.csv: one save flow behind both. Only the destination differs (and the source, were
// it named otherwise).
struct ParityCase {
  const char* name;
  const char* image;
};

// Can stay in the unnamed namespace, because ParityCase is declared there as well and gtest's
// lookup finds it.
void PrintTo(const ParityCase& c, std::ostream* os) { *os << c.name; }

class ReportParityTest : public ::testing::TestWithParam<ParityCase> {
 protected:
  void TearDown() override {
    // An ASSERT can end the test before dir_ is set, and then there is nothing to remove.
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  fs::path dir_;
};

// Read in binary so that line endings are compared too. A file that cannot be opened gives an
// empty string.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces each occurrence of the destination, so "/tmp/x/gui/a.txt" becomes "DEST/a.txt" when the
// destination is "/tmp/x/gui". The destination must not be empty: an empty string is found at
// every position, and the loop would not end.
std::string WithDestinationNamed(std::string text, const std::string& destination) {
  for (size_t at = text.find(destination); at != std::string::npos; at = text.find(destination, at)) {
    text.replace(at, destination.size(), "DEST");
  }
  return text;
}

TEST_P(ReportParityTest, TheWizardWritesTheReportTheCommandLineWrites) {
  test::ImageFixture fixture(GetParam().image);
  ASSERT_TRUE(fixture.Ok()) << fixture.Error();
  ResetRawTypeSelection();
  std::string reason;
  std::unique_ptr<ImageSource> image = OpenImageSource(fixture.Path(), &reason);
  ASSERT_TRUE(image) << reason;
  ScanAndBuildRequest request;
  request.device = image->source.device.get();
  request.volumes = image->volumes;
  ScanAndBuildResult result = RunScanAndBuild(WizardScanOptions(), request, nullptr);
  ASSERT_TRUE(result.root);
  auto* root = static_cast<CFileSystemNode*>(result.root.get());
  ASSERT_TRUE(root->ApplyCheckState(root, false, CHECK_FULL));
  dir_ = fs::temp_directory_path() / test::UniqueName("velmora-report-parity");
  const fs::path gui = dir_ / "gui";
  const fs::path cli = dir_ / "cli";
  // Only the wizard's folder is made here; the one for the command line is left to the command.
  fs::create_directories(gui);

  std::unique_ptr<SaveJob> job(SaveJob::SaveChecked(root, image->source.device.get(), gui.string()));
  // Set before Start, so the run has both when it writes its report. The source is the same path
  // the command line is given below, otherwise the two reports would differ in it.
  job->SetReportSource(fixture.Path(), result.scanCompleted);
  QEventLoop loop;
  QObject::connect(job.get(), &SaveJob::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
  job->Start();
  loop.exec();
  const SaveOutcome outcome = job->TakeOutcome();
  ASSERT_TRUE(outcome.report) << outcome.reportError;

  // The paths are quoted because the arguments are passed as one line of text.
  const test::CommandResult r =
      test::RunVelmora("recover " + test::Quote(fixture.Path()) + " -q --to " + test::Quote(cli.string()));
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* name : {"report.json", "report.csv"}) {
    const std::string fromGui = ReadText(gui / name);
    // Two missing files would both read as empty and compare equal, so the wizard's report must
    // have content first.
    ASSERT_FALSE(fromGui.empty()) << name;
    EXPECT_EQ(WithDestinationNamed(fromGui, gui.string()),
              WithDestinationNamed(ReadText(cli / name), cli.string()))
        << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Card, ReportParityTest,
                         ::testing::Values(ParityCase{"Fat16Card", "fat/card_fat16.img.gz"},
                                           ParityCase{"CardWithCarvedFiles", "demo/card.img.gz"},
                                           ParityCase{"NtfsVolume", "ntfs/ntfs_files.img.gz"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora
