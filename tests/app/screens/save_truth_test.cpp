// What the wizard tells after a scan and a save, from the facts alone: the result window's
// counts (saved, damaged, failed with why, never reached; how many before a stop), the bar of
// a stopped scan, the damaged mark of a file in the list, the thumbnails and the preview's
// title, and the free space the destination window shows.
#include <gtest/gtest.h>

#include <QIcon>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "app/destination_space.h"
#include "app/fake_destination_volume.h"
#include "app/screens/file_tree_models.h"
#include "app/screens/partial_scan_notice.h"
#include "app/screens/save_outcome_summary.h"
#include "app/screens/save_result_text.h"
#include "filetree/file_flags.h"
#include "filetree/file_system_node.h"
#include "filetree/my_file_properties.h"
#include "qt_test_environment.h"

namespace velmora {
namespace {

// Feeds hand-made facts to the functions behind the wizard's texts and compares what comes back
// with exact strings and counts; no scan or save is run. A save passes through two steps that are
// tested apart: SummaryOfOutcome turns an outcome into a SaveSummary, and SaveResultLines and
// SaveFailureLines turn that into text, so a field must mean the same on both sides. The
// stopped-scan notice is driven by a table, as the result lines are. The list, thumbnail and title
// tests share a two-file folder built anew for each test. Free space is measured on a fake volume,
// while the folder check uses a real temporary directory.
struct ResultCase {
  // Becomes the suffix of the generated test's name, so it must be unique in the table and hold
  // only letters, digits and underscores.
  const char* name;
  SaveSummary summary;
  QStringList lines;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const ResultCase& c, std::ostream* os) { *os << c.name; }

class SaveResultLinesTest : public ::testing::TestWithParam<ResultCase> {};

// Whole lists are compared, so the order of the lines and the absence of extra ones are checked
// too: a zero count must give no line.
TEST_P(SaveResultLinesTest, CountsWhatWasWritten) {
  EXPECT_EQ(SaveResultLines(GetParam().summary), GetParam().lines);
}

// The leading numbers of a summary are saved, damaged, failed, skipped and bytes, then the stopped
// flag. Damaged files are part of the saved ones: 24 saved with 1 damaged still reads 24. Sizes go
// by 1024: 1536 bytes give 1.50 KB, 1044480 give 1020 KB, and 877 stays in bytes. A stopped save
// words its saved line differently and leaves the size out.
INSTANTIATE_TEST_SUITE_P(
    Saves, SaveResultLinesTest,
    ::testing::Values(
        ResultCase{
            "AllSaved", {24, 0, 0, 0, 1536, false, {}}, {"Saving is completed.", "24 files saved, 1.50 KB."}},
        ResultCase{"OneDamaged",
                   {24, 1, 0, 0, 1536, false, {}},
                   {"Saving is completed.", "24 files saved, 1.50 KB.",
                    "1 of them damaged: some sectors could not be read (zeros there)."}},
        // A destination that filled up: four written, the other twenty failed.
        ResultCase{"DestinationFull",
                   {4, 0, 20, 0, 1044480, false, {{"/mnt/small/IMG_0005.JPG", "No space left on device"}}},
                   {"Saving is completed.", "4 files saved, 1020 KB.", "20 files could not be saved."}},
        ResultCase{"StoppedSaysHowManyBefore",
                   {3, 0, 0, 21, 4096, true, {}},
                   {"Save is cancelled.", "3 files were saved before the save stopped.",
                    "21 files were not saved: the save stopped before them."}},
        // One of a kind is one file, not "1 files".
        ResultCase{
            "OneSaved", {1, 0, 0, 0, 877, false, {}}, {"Saving is completed.", "1 file saved, 877 B."}},
        ResultCase{"OneFailedOneSkipped",
                   {1, 0, 1, 1, 512, false, {}},
                   {"Saving is completed.", "1 file saved, 512 B.", "1 file could not be saved.",
                    "1 file was not saved: the save stopped before it."}},
        ResultCase{"OneBeforeTheStop",
                   {1, 0, 0, 2, 512, true, {}},
                   {"Save is cancelled.", "1 file was saved before the save stopped.",
                    "2 files were not saved: the save stopped before them."}}),
    [](const auto& info) { return std::string(info.param.name); });

// Each failure gives one "path: reason" line, in the order in which the failures were recorded.
TEST(SaveResultLines, FailuresKeepTheirReasons) {
  SaveSummary summary{
      0, 0, 2, 0, 0, false, {{"/d/a.jpg", "No space left on device"}, {"/d/b.txt", "bad name"}}};
  EXPECT_EQ(SaveFailureLines(summary),
            (QStringList{"/d/a.jpg: No space left on device", "/d/b.txt: bad name"}));
}

TEST(SummaryOfOutcome, SavedIsWhatWasWrittenNotWhatWasChecked) {
  SaveOutcome outcome;
  outcome.filesSaved = 4;
  outcome.filesDamaged = 1;
  outcome.bytesWritten = 1000;
  FileOutcome failed;
  failed.path = "/d/x.jpg";
  failed.reason = "No space left on device";
  // The same entry twice counts as two failures; entries are not merged by path.
  outcome.failed = {failed, failed};
  const SaveSummary summary = SummaryOfOutcome(outcome, 10);
  EXPECT_EQ(summary.filesSaved, 4u);
  EXPECT_EQ(summary.filesDamaged, 1u);
  EXPECT_EQ(summary.filesFailed, 2u);
  // Skipped is what remains of the checked files: 10 checked - 4 saved - 2 failed = 4. The damaged
  // file is already among the saved, so taking it off as well would wrongly give 3.
  EXPECT_EQ(summary.filesSkipped, 4u);
  EXPECT_EQ(summary.bytesSaved, 1000u);
  // Skipped files alone do not make a save count as stopped.
  EXPECT_FALSE(summary.stopped);
  ASSERT_EQ(summary.failures.size(), 2u);
  EXPECT_EQ(summary.failures[0].second, "No space left on device");
}

TEST(SummaryOfOutcome, AVolumeWithoutItsFolderFailsAllItsCheckedFiles) {
  // Only the root has an owning pointer. The volume and files are raw pointers hung into its tree,
  // so they may be used only while the root lives.
  std::unique_ptr<CFileSystemNode, TreeDeleter> root(new CFileSystemNode());
  root->SetProperties(new CMyFileProperties(u"Root", ATTR_DIRECTORY));
  auto* volume = new CFileSystemNode();
  volume->SetProperties(new CMyFileProperties(u"Volume", ATTR_DIRECTORY));
  root->AppendChild(volume);
  for (const char16_t* name : {u"a.jpg", u"b.jpg", u"c.jpg"}) {
    auto* file = new CFileNode();
    auto* p = new CMyFileProperties(name, ATTR_ARCHIVE);
    p->SetSize(10);
    file->SetProperties(p);
    volume->AppendChild(file);
  }
  root->ApplyCheckState(volume, false, CHECK_FULL);
  root->RecountCheckCounters();
  volume->RecountCheckCounters();
  SaveOutcome outcome;
  FileOutcome failed;
  // The one failed entry names a folder node, not a file, so it has to stand for the three checked
  // files below it.
  failed.node = volume;
  failed.reason = "its folder could not be created in the destination";
  outcome.failed = {failed};
  const SaveSummary summary = SummaryOfOutcome(outcome, 3);
  EXPECT_EQ(summary.filesFailed, 3u);
  // 3 checked - 0 saved - 3 failed = 0. Were the volume's entry counted as a single failure, two
  // files would be reported as never reached.
  EXPECT_EQ(summary.filesSkipped, 0u);
}

struct PartialCase {
  const char* name;
  bool completed;
  uint64_t sectorsRead;
  int64_t deviceSectors;
  std::string notice;
};

void PrintTo(const PartialCase& c, std::ostream* os) { *os << c.name; }

class PartialScanNoticeTest : public ::testing::TestWithParam<PartialCase> {};

TEST_P(PartialScanNoticeTest, SaysHowFarTheScanCame) {
  ScanAndBuildResult result;
  result.scanCompleted = GetParam().completed;
  result.sectorsRead = GetParam().sectorsRead;
  // A completed scan expects an empty string, which means there is no notice to show.
  EXPECT_EQ(PartialScanNotice(result, GetParam().deviceSectors), GetParam().notice);
}

// The percentage is rounded down: 266 of 1000 is 26.6 and shows as 26. The huge device guards the
// arithmetic: 2^61 * 100 does not fit in 64 bits and would wrap to 2^63, which divided by 2^62
// gives 2% instead of 50%.
INSTANTIATE_TEST_SUITE_P(
    Scans, PartialScanNoticeTest,
    ::testing::Values(
        PartialCase{"Completed", true, 1000, 1000, ""},
        PartialCase{"StoppedAtAQuarter", false, 266, 1000, "Scan stopped at 26% — results are partial"},
        PartialCase{"StoppedAtTheStart", false, 0, 1000, "Scan stopped at 0% — results are partial"},
        // A stopped scan did not see the end: never "100%".
        PartialCase{"StoppedInTheLastChunk", false, 1000, 1000, "Scan stopped at 99% — results are partial"},
        PartialCase{"HugeDevice", false, uint64_t{1} << 61, int64_t{1} << 62,
                    "Scan stopped at 50% — results are partial"}),
    [](const auto& info) { return std::string(info.param.name); });

// A folder with a sound photo and one whose data touches unreadable sectors.
class DamagedMarkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.reset(new CFileSystemNode());
    folder_->SetProperties(new CMyFileProperties(u"100VELMO", ATTR_DIRECTORY));
    for (const char16_t* name : {u"IMG_0001.JPG", u"IMG_0010.JPG"}) {
      auto* file = new CFileNode();
      auto* p = new CMyFileProperties(name, ATTR_ARCHIVE);
      p->SetSize(1536);
      file->SetProperties(p);
      folder_->AppendChild(file);
    }
    // The second child in order of appending, IMG_0010.JPG, which the list tests expect at row 1.
    damaged_ = folder_->firstChild->nextSibling;
    damaged_->damaged = true;
  }
  std::unique_ptr<CFileSystemNode, TreeDeleter> folder_;
  CFileNode* damaged_ = nullptr;
};

TEST_F(DamagedMarkTest, TheListGivesEachJudgedFileItsVerdictAndReason) {
  // Set on the node before the model is built; the other file keeps no verdict, and its role must
  // then give an invalid QVariant, not an empty text.
  damaged_->verdict = std::make_unique<VerdictResult>(VerdictResult{
      FileVerdict::Overwritten, "clusters 1200\u20131260 now belong to DCIM/100CANON/IMG_0040.JPG"});
  FileListModel model(folder_.get(), nullptr);
  ASSERT_EQ(model.rowCount(), 2);
  EXPECT_FALSE(model.index(0, COLUMN_NAME).data(VERDICT_ROLE).isValid());
  // The verdict is asked of the size column here and its reason of the name column, so the verdict
  // must not be tied to the name cell.
  EXPECT_EQ(model.index(1, COLUMN_SIZE).data(VERDICT_ROLE).toString(), QStringLiteral("overwritten"));
  EXPECT_EQ(model.index(1, COLUMN_NAME).data(VERDICT_REASON_ROLE).toString().toStdString(),
            "clusters 1200\u20131260 now belong to DCIM/100CANON/IMG_0040.JPG");
}

TEST_F(DamagedMarkTest, TheListMarksOnlyTheDamagedFile) {
  FileListModel model(folder_.get(), nullptr);
  ASSERT_EQ(model.rowCount(), 2);
  EXPECT_FALSE(model.index(0, COLUMN_NAME).data(DAMAGED_ROLE).toBool());
  EXPECT_TRUE(model.index(1, COLUMN_NAME).data(DAMAGED_ROLE).toBool());
  const QIcon mark = model.index(1, COLUMN_NAME).data(Qt::DecorationRole).value<QIcon>();
  // QIcon has no equality operator, so cache keys are compared. They match only when both icons
  // share the same data, so DamagedIcon must hand out copies of one icon, not build a new one per
  // call.
  EXPECT_EQ(mark.cacheKey(), DamagedIcon().cacheKey());
  EXPECT_NE(model.index(0, COLUMN_NAME).data(Qt::DecorationRole).value<QIcon>().cacheKey(),
            DamagedIcon().cacheKey());
  EXPECT_EQ(model.index(1, COLUMN_NAME).data(Qt::ToolTipRole).toString(),
            "Some sectors of this file could not be read: it is saved with zeros there.");
  // A sound file has no tooltip value at all, which differs from an empty string.
  EXPECT_FALSE(model.index(0, COLUMN_NAME).data(Qt::ToolTipRole).isValid());
}

TEST_F(DamagedMarkTest, ThumbnailsAndPreviewTitleCarryTheMark) {
  CFileNode* sound = folder_->firstChild;
  EXPECT_EQ(ThumbnailSizeLine(sound), "1.50 KB");
  EXPECT_EQ(ThumbnailSizeLine(damaged_), "1.50 KB, damaged");
  EXPECT_EQ(MarkedName(sound, "IMG_0001.JPG"), "IMG_0001.JPG");
  EXPECT_EQ(MarkedName(damaged_, "IMG_0010.JPG"), "IMG_0010.JPG (damaged)");
}

TEST(DestinationSpace, FreeIsWhatAnUnprivilegedWriteMayFill) {
  test::FakeDestinationVolume volume;
  // As df shows it: 64 GB available, 220.5 GB free counting the blocks kept for root.
  volume.space = platform::FileSystemSpace{64ull << 30, 500ull << 30, 2205ull << 29, false};
  const DestinationSpace space = MeasureDestinationSpace("/media/stick", volume);
  // The ull suffix is needed: 64 << 30 does not fit in a 32-bit int.
  EXPECT_EQ(space.freeBytes, 64ull << 30);
  EXPECT_EQ(space.totalBytes, 500ull << 30);
  // An empty path gives zero although the fake volume still holds its figures.
  EXPECT_EQ(MeasureDestinationSpace("", volume).freeBytes, 0u);
  // From here the fake has no figures to give, and the measurement must come back as zeros, not as
  // the earlier values.
  volume.space.reset();
  EXPECT_EQ(MeasureDestinationSpace("/media/stick", volume).totalBytes, 0u);
}

TEST(ChosenFolder, AFolderThatHasGoneIsNoChoice) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  EXPECT_TRUE(ChosenFolderExists(dir.path().toStdString()));
  // filePath only joins the name to the directory and creates nothing, so this path does not
  // exist.
  EXPECT_FALSE(ChosenFolderExists(dir.filePath("gone").toStdString()));
  EXPECT_FALSE(ChosenFolderExists(""));
}

}  // namespace
}  // namespace velmora
