// The wizard's promises about questions and work, on Qt's offscreen platform: a question
// open over a scan never outlives its dialog (the scan may end while it waits); closing the
// window during a scan asks to stop, then closes; leaving a browser always asks, whatever
// folder it shows; a stopped scan's browser says so above the tree; the destination stays
// the folder the user chose, and the free space shown is what the check uses; the result
// window counts what was written.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "app/fake_destination_volume.h"
#include "app/screens/destination_memory.h"
#include "app/screens/file_search.h"
#include "app/screens/file_tree_models.h"
#include "app/screens/language_loader.h"
#include "app/screens/raw_type_ids.h"
#include "app/screens/wizard_scan_options.h"
#include "filetree/file_flags.h"
#include "filetree/file_system_node.h"
#include "filetree/my_file_properties.h"
#include "gui/file_browser_page.h"
#include "gui/main_window.h"
#include "gui/save_dialog.h"
#include "gui/save_result_dialog.h"
#include "gui/scan_dialog.h"
#include "gui/selection_page.h"
#include "gui/thumbnail_view.h"
#include "scan/scan_options.h"
#include "support/memory_dev.h"

// Failures print Qt texts as UTF-8.
inline void PrintTo(const QString& text, std::ostream* out) { *out << text.toStdString(); }

namespace velmora::gui {
namespace {

class OffscreenApplication : public ::testing::Environment {
 public:
  void SetUp() override {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[20] = "wizard_rules_test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

const auto* const kQt = ::testing::AddGlobalTestEnvironment(new OffscreenApplication);

// A card whose reads from `gateSector` on wait until the test opens the gate: the scan is
// held in the middle for as long as the test needs.
class GatedDev : public test::MemoryDev {
 public:
  GatedDev(int64_t sectors, int64_t gateSector) : MemoryDev(sectors), gateSector_(gateSector) {}
  ~GatedDev() override { Open(); }
  bool ReadSectors(void* buffer, int64_t start, int64_t count) override {
    if (start + count > gateSector_) {
      std::unique_lock<std::mutex> lock(lock_);
      opened_.wait(lock, [this] { return open_; });
    }
    return MemoryDev::ReadSectors(buffer, start, count);
  }
  void Open() {
    std::lock_guard<std::mutex> lock(lock_);
    open_ = true;
    opened_.notify_all();
  }

 private:
  int64_t gateSector_;
  std::mutex lock_;
  std::condition_variable opened_;
  bool open_ = false;
};

// Four chunks of scan; the second waits at the gate.
constexpr int64_t CARD_SECTORS = 4 * 6144;
constexpr int64_t GATE_SECTOR = 6144;

QList<QTimer*> pendingTimers;

// Runs `handle` on the next modal QMessageBox once it is shown (it runs its own loop).
void WhenMessageBox(std::function<void(QMessageBox*)> handle) {
  auto* timer = new QTimer(qApp);
  pendingTimers.append(timer);
  timer->setInterval(20);
  QObject::connect(timer, &QTimer::timeout, [timer, handle] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    timer->stop();
    pendingTimers.removeOne(timer);
    timer->deleteLater();
    handle(box);
  });
  timer->start();
}

ScanDialog* ShownScanDialog(MainWindow& window) {
  ScanDialog* dialog = nullptr;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        dialog = qobject_cast<ScanDialog*>(window.ProgressDialog());
        return dialog != nullptr && dialog->isVisible();
      },
      10000));
  return dialog;
}

// Root > "Card" (volume) > "Empty" (a folder with nothing in it) and "IMG_0001.JPG".
TreePtr SmallTree() {
  TreePtr root(new CFileSystemNode());
  root->SetProperties(new CMyFileProperties(u"Root", ATTR_DIRECTORY));
  auto* volume = new CFileSystemNode();
  volume->SetProperties(new CMyFileProperties(u"Card", ATTR_DIRECTORY));
  root->AppendChild(volume);
  auto* empty = new CFileNode();
  empty->SetProperties(new CMyFileProperties(u"Empty", ATTR_DIRECTORY));
  volume->AppendChild(empty);
  auto* photo = new CFileNode();
  auto* p = new CMyFileProperties(u"IMG_0001.JPG", ATTR_ARCHIVE);
  p->SetSize(4096);
  photo->SetProperties(p);
  volume->AppendChild(photo);
  static_cast<CFileSystemNode*>(root.get())->ApplyCheckState(volume, false, CHECK_FULL);
  static_cast<CFileSystemNode*>(root.get())->RecountCheckCounters();
  return root;
}

CFileNode* ChildNamed(CFileNode* folder, const std::u16string& name) {
  for (CFileNode* c = folder->firstChild; c != nullptr; c = c->nextSibling) {
    if (std::u16string(c->GetProperties()->GetName()) == name) return c;
  }
  return nullptr;
}

class WizardRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRawTypeSelection();
    window_ = std::make_unique<MainWindow>();
    window_->show();
  }
  void TearDown() override {
    qDeleteAll(pendingTimers);
    pendingTimers.clear();
    // A scan still held at the gate must be let go, or the window waits for it forever.
    card_.Open();
    window_.reset();
    WizardScanOptions() = ScanOptions{};
  }
  void StartScan() {
    request_.device = &card_;
    window_->RunScan(request_, [this](ScanAndBuildResult result) {
      finished_ = true;
      result_ = std::move(result);
    });
  }

  GatedDev card_{CARD_SECTORS, GATE_SECTOR};
  ScanAndBuildRequest request_;
  std::unique_ptr<MainWindow> window_;
  bool finished_ = false;
  ScanAndBuildResult result_;
};

TEST_F(WizardRulesTest, StopQuestionLeftOpenUntilTheScanEndsByItself) {
  StartScan();
  ScanDialog* dialog = ShownScanDialog(*window_);
  ASSERT_NE(dialog, nullptr);
  QString question;
  // The question stays unanswered; while it is open the scan goes on to its end.
  WhenMessageBox([&](QMessageBox* box) {
    question = box->text();
    card_.Open();
  });
  QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);
  EXPECT_EQ(question, QStringLiteral("Do you want to stop searching?"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished_; }, 20000));
  // Nothing was stopped: the whole card was searched, and the result is there.
  EXPECT_TRUE(result_.scanCompleted);
  EXPECT_NE(result_.root, nullptr);
  EXPECT_FALSE(window_->ScanRunning());
  QTest::qWait(100);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(window_->ProgressDialog(), nullptr);
  EXPECT_TRUE(window_->isVisible());
}

TEST_F(WizardRulesTest, StopQuestionAnsweredYesGivesAPartialResult) {
  StartScan();
  ScanDialog* dialog = ShownScanDialog(*window_);
  ASSERT_NE(dialog, nullptr);
  WhenMessageBox([&](QMessageBox* box) {
    box->button(QMessageBox::Yes)->click();
    card_.Open();
  });
  QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished_; }, 20000));
  EXPECT_FALSE(result_.scanCompleted);
}

TEST_F(WizardRulesTest, ClosingDuringAScanAsksToStopThenCloses) {
  StartScan();
  ASSERT_NE(ShownScanDialog(*window_), nullptr);
  QString question;
  WhenMessageBox([&](QMessageBox* box) {
    question = box->text();
    box->button(QMessageBox::Yes)->click();
    card_.Open();
  });
  window_->close();
  EXPECT_EQ(question, QStringLiteral("Do you want to stop searching?"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window_->isVisible(); }, 20000));
  EXPECT_FALSE(window_->ScanRunning());
  // The user gave the result up: no browser was opened for it.
  EXPECT_FALSE(finished_);
}

TEST_F(WizardRulesTest, ClosingDuringAScanAndSayingNoKeepsScanning) {
  StartScan();
  ASSERT_NE(ShownScanDialog(*window_), nullptr);
  WhenMessageBox([&](QMessageBox* box) { box->button(QMessageBox::No)->click(); });
  window_->close();
  EXPECT_TRUE(window_->isVisible());
  card_.Open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished_; }, 20000));
  EXPECT_TRUE(result_.scanCompleted);
  EXPECT_TRUE(window_->isVisible());
}

// Search over the whole card finds files outside the folder shown, and its results say in
// which folder each lies; a search of the folder shown stays in it.
TEST_F(WizardRulesTest, SearchOverTheWholeCardNamesEachFolder) {
  TreePtr tree = SmallTree();
  CFileNode* empty = ChildNamed(tree->firstChild, u"Empty");
  auto* page = new FileBrowserPage(window_.get(), std::move(tree), &card_, "card.img");
  window_->PushPage(page);
  page->SelectFolder(empty);
  SearchCriteria criteria;
  criteria.name = u"IMG*";
  ASSERT_TRUE(page->ShowSearchResults(criteria, false, true));
  auto* results = page->findChild<QTreeView*>(QStringLiteral("resultList"));
  ASSERT_NE(results, nullptr);
  QAbstractItemModel* model = results->model();
  ASSERT_EQ(model->rowCount(), 1);
  const int last = model->columnCount() - 1;
  EXPECT_EQ(model->headerData(last, Qt::Horizontal).toString(), QStringLiteral("Folder"));
  EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("IMG_0001.JPG"));
  EXPECT_EQ(model->index(0, last).data().toString(), QStringLiteral("Card"));
  // The folder cell stands for its row's file.
  EXPECT_EQ(model->index(0, last).data(NODE_ROLE), model->index(0, 0).data(NODE_ROLE));
  // The thumbnail view shows the results while their tab is the one shown.
  page->ShowThumbnails(true);
  ASSERT_NE(page->ResultThumbnails(), nullptr);
  EXPECT_TRUE(page->ResultThumbnails()->isVisible());
  EXPECT_FALSE(results->isVisible());
  page->ShowThumbnails(false);
  EXPECT_TRUE(results->isVisible());

  QString message;
  WhenMessageBox([&](QMessageBox* box) {
    message = box->text();
    box->button(QMessageBox::Ok)->click();
  });
  EXPECT_FALSE(page->ShowSearchResults(criteria, false, false));
  EXPECT_EQ(message, QStringLiteral("No files found matching your criteria."));
}

TEST_F(WizardRulesTest, LeavingTheBrowserAsksEvenOverAnEmptyFolder) {
  TreePtr tree = SmallTree();
  CFileNode* empty = ChildNamed(tree->firstChild, u"Empty");
  auto* page = new FileBrowserPage(window_.get(), std::move(tree), &card_, "card.img");
  window_->PushPage(page);
  page->SelectFolder(empty);
  ASSERT_EQ(page->FilesModel()->rowCount(), 0);

  QString question;
  WhenMessageBox([&](QMessageBox* box) {
    question = box->text();
    box->button(QMessageBox::No)->click();
  });
  QTest::mouseClick(page->BackButton(), Qt::LeftButton);
  EXPECT_EQ(
      question,
      QStringLiteral("Are you sure you want to leave this interface? You'll need to do the scan again. "));
  EXPECT_EQ(window_->TopPage(), page);

  // Closing the window asks the same; No keeps it open, Yes closes it.
  question.clear();
  WhenMessageBox([&](QMessageBox* box) {
    question = box->text();
    box->button(QMessageBox::No)->click();
  });
  window_->close();
  EXPECT_FALSE(question.isEmpty());
  EXPECT_TRUE(window_->isVisible());
  WhenMessageBox([&](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
  window_->close();
  EXPECT_FALSE(window_->isVisible());
}

TEST_F(WizardRulesTest, StoppedScanShowsItsBarAboveTheBrowser) {
  auto* selection = qobject_cast<SelectionPage*>(window_->TopPage());
  ASSERT_NE(selection, nullptr);
  ScanAndBuildResult result;
  result.root = SmallTree();
  result.scanCompleted = false;
  result.sectorsRead = CARD_SECTORS * 26 / 100 + 1;
  selection->ShowScanResult(std::move(result), &card_, "card.img");
  auto* browser = qobject_cast<FileBrowserPage*>(window_->TopPage());
  ASSERT_NE(browser, nullptr);
  EXPECT_TRUE(browser->PartialBar()->isVisible());
  EXPECT_EQ(browser->PartialBar()->text(), QStringLiteral("Scan stopped at 26% — results are partial"));
  // A browser between its folders keeps it.
  browser->SelectFolder(browser->Root()->firstChild);
  EXPECT_TRUE(browser->PartialBar()->isVisible());
}

TEST_F(WizardRulesTest, CompletedScanShowsNoBar) {
  auto* selection = qobject_cast<SelectionPage*>(window_->TopPage());
  ScanAndBuildResult result;
  result.root = SmallTree();
  result.scanCompleted = true;
  result.sectorsRead = CARD_SECTORS;
  selection->ShowScanResult(std::move(result), &card_, "card.img");
  auto* browser = qobject_cast<FileBrowserPage*>(window_->TopPage());
  ASSERT_NE(browser, nullptr);
  EXPECT_FALSE(browser->PartialBar()->isVisible());
}

// The destination window over three folders of a temporary place.
class DestinationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(place_.isValid());
    for (const char* name : {"a", "b", "c"}) ASSERT_TRUE(QDir(place_.path()).mkpath(QLatin1String(name)));
    tree_ = SmallTree();
    dialog_ = std::make_unique<SaveDialog>(nullptr, tree_.get(), SaveSource{&card_, "card.img", &volume_});
    dialog_->show();
  }
  void TearDown() override {
    qDeleteAll(pendingTimers);
    pendingTimers.clear();
  }
  QString Folder(const char* name) const { return QDir(place_.path()).filePath(QLatin1String(name)); }
  // Chooses `path` in the folder tree, as a click does, once the tree has loaded it.
  bool Choose(const QString& path) {
    return QTest::qWaitFor(
        [&] {
          dialog_->SetPath(path);
          const auto* model = static_cast<QFileSystemModel*>(dialog_->FolderTree()->model());
          return model->filePath(dialog_->FolderTree()->currentIndex()) == path;
        },
        10000);
  }

  QTemporaryDir place_;
  test::MemoryDev card_{64};
  test::FakeDestinationVolume volume_;
  TreePtr tree_;
  std::unique_ptr<SaveDialog> dialog_;
};

TEST_F(DestinationTest, AFolderThatDisappearsStaysTheChoiceAndIsAskedAgain) {
  ASSERT_TRUE(Choose(Folder("b")));
  ASSERT_EQ(dialog_->Path(), Folder("b"));
  ASSERT_TRUE(QDir(Folder("b")).removeRecursively());
  const auto* model = static_cast<QFileSystemModel*>(dialog_->FolderTree()->model());
  // The tree notices by itself and drops the row.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !model->index(Folder("b")).isValid(); }, 15000));
  QTest::qWait(100);
  ASSERT_EQ(dialog_->Path(), Folder("b")) << "the selection moved, the choice did not";

  dialog_->accept();
  // Said inside the window.
  const QString message = dialog_->ProblemText();
  EXPECT_TRUE(message.startsWith(QStringLiteral("The folder you chose is no longer there:")))
      << message.toStdString();
  EXPECT_TRUE(message.contains(Folder("b")));
  // Asked again: the window is still there, and nothing was written anywhere.
  EXPECT_TRUE(dialog_->isVisible());
  for (const char* name : {"a", "c"}) EXPECT_TRUE(QDir(Folder(name)).isEmpty()) << name;
}

// The path can be typed; OK waits for a folder that is there.
struct TypedPathCase {
  const char* name;
  const char* relative;  // below the temporary place; "" is the place itself
  bool ok;
};

class TypedPathTest : public DestinationTest, public ::testing::WithParamInterface<TypedPathCase> {};

TEST_P(TypedPathTest, OkOnlyForAFolder) {
  ASSERT_TRUE(QFile(Folder("file.txt")).open(QIODevice::WriteOnly));
  const QString typed =
      QString::fromUtf8(GetParam().relative).isEmpty() ? place_.path() : Folder(GetParam().relative);
  EXPECT_FALSE(dialog_->PathField()->isReadOnly());
  dialog_->PathField()->clear();
  QTest::keyClicks(dialog_->PathField(), typed);
  EXPECT_EQ(dialog_->Path(), typed);
  EXPECT_EQ(dialog_->OkButton()->isEnabled(), GetParam().ok);
}

INSTANTIATE_TEST_SUITE_P(Paths, TypedPathTest,
                         ::testing::Values(TypedPathCase{"Folder", "b", true},
                                           TypedPathCase{"ThePlaceItself", "", true},
                                           TypedPathCase{"Missing", "nothing-here", false},
                                           TypedPathCase{"AFile", "file.txt", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DestinationTest, EmptyPathKeepsOkDisabled) {
  dialog_->PathField()->clear();
  QTest::keyClicks(dialog_->PathField(), QStringLiteral("x"));
  QTest::keyClick(dialog_->PathField(), Qt::Key_Backspace);
  EXPECT_TRUE(dialog_->Path().isEmpty());
  EXPECT_FALSE(dialog_->OkButton()->isEnabled());
}

TEST_F(DestinationTest, NewFolderIsMadeAndChosen) {
  ASSERT_TRUE(Choose(Folder("a")));
  EXPECT_TRUE(dialog_->NewFolderButton()->isVisible());
  ASSERT_TRUE(dialog_->CreateFolder(Folder("a"), QStringLiteral("Urlaub 2026")));
  EXPECT_TRUE(QFileInfo(Folder("a") + QStringLiteral("/Urlaub 2026")).isDir());
  EXPECT_EQ(dialog_->Path(), Folder("a") + QStringLiteral("/Urlaub 2026"));
  EXPECT_TRUE(dialog_->OkButton()->isEnabled());
  EXPECT_TRUE(dialog_->ProblemText().isEmpty());
}

struct BadFolderNameCase {
  const char* name;
  const char* folderName;
};

class BadFolderNameTest : public DestinationTest, public ::testing::WithParamInterface<BadFolderNameCase> {};

TEST_P(BadFolderNameTest, SaidInTheWindowAndNothingMade) {
  ASSERT_TRUE(Choose(Folder("a")));
  EXPECT_FALSE(dialog_->CreateFolder(Folder("a"), QString::fromUtf8(GetParam().folderName)));
  EXPECT_TRUE(dialog_->ProblemText().startsWith(QStringLiteral("The folder cannot be made:")))
      << dialog_->ProblemText().toStdString();
  EXPECT_EQ(dialog_->Path(), Folder("a"));
  EXPECT_TRUE(QDir(Folder("a")).isEmpty());
  EXPECT_TRUE(dialog_->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Names, BadFolderNameTest,
                         ::testing::Values(BadFolderNameCase{"Taken", "."}, BadFolderNameCase{"Parent", ".."},
                                           BadFolderNameCase{"WithSlash", "x/y"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DestinationTest, TakenNameIsSaid) {
  ASSERT_TRUE(Choose(Folder("a")));
  EXPECT_FALSE(dialog_->CreateFolder(place_.path(), QStringLiteral("b")));
  EXPECT_TRUE(dialog_->ProblemText().contains(Folder("b"))) << dialog_->ProblemText().toStdString();
}

// A refusal of the checks (here: too little space) is said inside the window, which stays
// with the chosen folder for another choice.
TEST_F(DestinationTest, RefusalIsSaidInsideTheWindow) {
  volume_.space = platform::FileSystemSpace{1, 32 << 20, 1, false};
  ASSERT_TRUE(Choose(Folder("a")));
  dialog_->accept();
  EXPECT_EQ(dialog_->ProblemText(),
            QStringLiteral("The free space is not enough, please select other drives!"));
  EXPECT_TRUE(dialog_->isVisible());
  EXPECT_EQ(dialog_->Path(), Folder("a"));
  EXPECT_TRUE(QDir(Folder("a")).isEmpty());
  // Choosing again clears the message.
  ASSERT_TRUE(Choose(Folder("c")));
  EXPECT_TRUE(dialog_->ProblemText().isEmpty());
}

// The window starts in the folder of the last save while it is there, else at home.
TEST_F(DestinationTest, StartsInTheLastFolderElseAtHome) {
  RememberDestinationFolder(ProfileSettings(), Folder("c"));
  {
    SaveDialog again(nullptr, tree_.get(), SaveSource{&card_, "card.img", &volume_});
    EXPECT_EQ(again.Path(), Folder("c"));
    EXPECT_TRUE(again.OkButton()->isEnabled());
  }
  ASSERT_TRUE(QDir(Folder("c")).removeRecursively());
  SaveDialog gone(nullptr, tree_.get(), SaveSource{&card_, "card.img", &volume_});
  EXPECT_EQ(gone.Path(), QDir::homePath());
  EXPECT_EQ(DestinationStartFolder(ProfileSettings(), QStringLiteral("/home-of-test")),
            QStringLiteral("/home-of-test"));
}

TEST_F(DestinationTest, FreeSpaceShownIsWhatTheCheckUses) {
  // 64 GiB that a user may fill, 220.5 GiB free with the blocks kept for root.
  volume_.space = platform::FileSystemSpace{64ull << 30, 500ull << 30, 441ull << 29, false};
  ASSERT_TRUE(Choose(Folder("a")));
  EXPECT_TRUE(dialog_->SpaceText().contains(QStringLiteral("Free Space:64.0 GB")))
      << dialog_->SpaceText().toStdString();
  EXPECT_FALSE(dialog_->SpaceText().contains(QStringLiteral("220"))) << dialog_->SpaceText().toStdString();
}

// A failed or damaged file's row too wide for its list loses the middle of its folders, never
// its file's name or what follows it.
struct FitLineCase {
  const char* name;
  const char* line;
  const char* kept;  // what must stay whole at the end
};

class FitSavedPathLineTest : public ::testing::TestWithParam<FitLineCase> {};

TEST_P(FitSavedPathLineTest, KeepsTheNameWhole) {
  const QFontMetrics metrics(QApplication::font());
  const QString line = QString::fromUtf8(GetParam().line);
  const QString kept = QString::fromUtf8(GetParam().kept);
  const int width = metrics.horizontalAdvance(kept) + metrics.horizontalAdvance(QStringLiteral("1 FAT16/…/"));
  const QString shown = FitSavedPathLine(line, metrics, width);
  EXPECT_TRUE(shown.endsWith(kept)) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
  EXPECT_LE(metrics.horizontalAdvance(shown), width);
  // A row that fits is shown as it is.
  EXPECT_EQ(FitSavedPathLine(line, metrics, metrics.horizontalAdvance(line) + 1), line);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FitSavedPathLineTest,
    ::testing::Values(
        FitLineCase{"Failed",
                    "1 FAT16/DCIM/100CANON/Holidays in the mountains/small_photo_0042.JPG: No space left",
                    "small_photo_0042.JPG: No space left"},
        FitLineCase{"ReasonWithColon",
                    "1 FAT16/DCIM/100CANON/Holidays in the mountains/IMG_0001.JPG: write: EIO",
                    "IMG_0001.JPG: write: EIO"},
        FitLineCase{"Damaged", "1 FAT16/DCIM/100CANON/Holidays in the mountains/IMG_0002.JPG (damaged)",
                    "IMG_0002.JPG (damaged)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SaveResultWindow, CountsWrittenDamagedFailedAndSkipped) {
  SaveSummary summary{
      4,
      1,
      2,
      0,
      1044480,
      false,
      {{"/m/IMG_0005.JPG", "No space left on device"}, {"/m/IMG_0006.JPG", "No space left on device"}}};
  SaveResultDialog dialog(nullptr, QStringLiteral("/m"), summary);
  EXPECT_EQ(dialog.Text(), QStringLiteral("Saving is completed.\n4 files saved, 1020 KB.\n"
                                          "1 of them damaged: some sectors could not be read (zeros there).\n"
                                          "2 files could not be saved."));
  ASSERT_NE(dialog.FailedList(), nullptr);
  ASSERT_EQ(dialog.FailedList()->count(), 2);
  EXPECT_EQ(dialog.FailedList()->item(0)->text(), QStringLiteral("/m/IMG_0005.JPG: No space left on device"));

  SaveSummary stopped{3, 0, 0, 5, 3000, true, {}};
  SaveResultDialog stoppedDialog(nullptr, QStringLiteral("/m"), stopped);
  EXPECT_EQ(stoppedDialog.Text(),
            QStringLiteral("Save is cancelled.\n3 files were saved before the save stopped.\n"
                           "5 files were not saved: the save stopped before them."));
  EXPECT_EQ(stoppedDialog.FailedList(), nullptr);
}

}  // namespace
}  // namespace velmora::gui
