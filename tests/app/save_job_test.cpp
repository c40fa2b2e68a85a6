// The wizard's save run on a real card image: every checked file into a volume folder, the
// figures the saving window reads, a cancel, and one file to a name that must not exist.
#include "app/save_job.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/device_inventory.h"
#include "app/raw_type_ids.h"
#include "app/scan_and_build_flow.h"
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
    // The conditional applies to the whole `&&`, so an entry adds 1 only if it is a regular file
    // and its parent is not `dir` itself. With `dir/report.json` and `dir/1 FAT16/a.txt`, the
    // result is 1.
    count += entry.is_regular_file() && entry.path().parent_path() != dir ? 1 : 0;
  }
  return count;
}

// Each test gets its own card tree with everything checked and its own empty destination folder. A
// fatal assertion in SetUp() skips the test body, but TearDown() still runs; `dir_` may then be an
// empty path, for which remove_all() finds nothing to delete.
class SaveJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fixture_.Ok()) << fixture_.Error();
    ResetRawTypeSelection();
    std::string reason;
    image_ = OpenImageSource(fixture_.Path(), &reason);
    ASSERT_TRUE(image_) << reason;
    ScanAndBuildRequest request;
    request.device = image_->source.device.get();
    request.volumes = image_->volumes;
    ScanAndBuildResult result = BuildRootFileNode(request, MakeScanControllers(GetScanOptions()), nullptr);
    tree_ = std::move(result.root);
    ASSERT_TRUE(tree_);
    // Borrowed from `tree_`, which keeps ownership. The cast is unchecked, so it relies on the
    // builder returning a CFileSystemNode as the root.
    root_ = static_cast<CFileSystemNode*>(tree_.get());
    ASSERT_TRUE(root_->ApplyCheckState(root_, false, CHECK_FULL));
    dir_ = fs::temp_directory_path() / test::UniqueName("velmora-save-job");
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs `job` to its end as the saving window does: the end arrives as a queued signal.
  static SaveOutcome RunToEnd(SaveJob* job) {
    // Takes ownership, so the caller's pointer is dead once this returns. The outcome is taken
    // before `owner` is destroyed.
    std::unique_ptr<SaveJob> owner(job);
    QEventLoop loop;
    // Queued delivery matters when the job ends before exec() is entered: a direct quit() would
    // then be lost, while a queued one waits until the loop runs.
    QObject::connect(job, &SaveJob::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    // Bounds the wait to 60 seconds. With `loop` as the context object, a timer still pending when
    // the job ends is dropped along with the loop.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    job->Start();
    loop.exec();
    return job->TakeOutcome();
  }

  // Walks the tree depth first without recursion, parents before children, and returns the first
  // file whose name matches exactly, case included, or null if none does.
  CFileNode* FindFile(const std::u16string& name) {
    for (CFileNode* node = root_->firstChild; node != nullptr;) {
      if (!node->IsFolder() && node->GetProperties() && name == node->GetProperties()->GetName()) return node;
      if (node->firstChild) {
        node = node->firstChild;
        continue;
      }
      // Climbs from a finished branch to the nearest ancestor with a next sibling. Reaching
      // `root_` yields null, which ends the search: after the last file of the last top-level
      // folder, the climb stops at that folder.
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
  root_->GetCheckCounters(&counters);
  SaveJob* job = SaveJob::SaveChecked(root_, image_->source.device.get(), dir_.string());
  const SaveOutcome outcome = RunToEnd(job);
  ASSERT_EQ(outcome.folders.size(), 1u);
  EXPECT_EQ(fs::path(outcome.folders.front()).filename(), "1 FAT16");
  EXPECT_EQ(outcome.filesSaved, counters.checkedFileCount);
  // Counted on disk, independently of the figures the job gives for itself.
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
  // Owned here rather than passed to RunToEnd(), which would destroy the job before Snapshot()
  // could be called.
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
  // Cancelled before RunToEnd() starts it, so the request must survive Start() and the test
  // doesn't depend on timing.
  job->Cancel();
  const SaveOutcome outcome = RunToEnd(job);
  EXPECT_TRUE(outcome.cancelled);
  // An upper bound, not zero: the test tolerates files saved before the cancel is noticed.
  EXPECT_LT(outcome.filesSaved, 24u);
}

TEST_F(SaveJobTest, OneFileNeverReplacesAnother) {
  CFileNode* node = FindFile(u"README.TXT");
  ASSERT_NE(node, nullptr);
  // Differs in case from the name on the card, since SaveOne() is given the full destination path.
  const fs::path path = dir_ / "readme.txt";
  SaveOutcome outcome = RunToEnd(SaveJob::SaveOne(node, image_->source.device.get(), path.string()));
  EXPECT_TRUE(outcome.singleSaved);
  EXPECT_EQ(fs::file_size(path), 1000u);

  // The same name again: refused, and the first copy stays as it is.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << "mine";
  outcome = RunToEnd(SaveJob::SaveOne(node, image_->source.device.get(), path.string()));
  EXPECT_FALSE(outcome.singleSaved);
  // A refused name must count as a failure with a reason, not as a cancel.
  EXPECT_FALSE(outcome.cancelled);
  ASSERT_EQ(outcome.failed.size(), 1u);
  EXPECT_FALSE(outcome.failed.front().reason.empty());
  // "mine" is 4 bytes; a replaced file would have 1000 and a truncated one 0.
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
  // Neither a partial file nor a report may remain in the folder.
  EXPECT_TRUE(fs::is_empty(dir_));
}

}  // namespace
}  // namespace velmora
