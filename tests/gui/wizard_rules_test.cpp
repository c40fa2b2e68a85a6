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

  QString message;
  WhenMessageBox([&](QMessageBox* box) {
    message = box->text();
    box->button(QMessageBox::Ok)->click();
  });
  dialog_->accept();
  EXPECT_TRUE(message.startsWith(QStringLiteral("The folder you chose is no longer there:")))
      << message.toStdString();
  EXPECT_TRUE(message.contains(Folder("b")));
  // Asked again: the window is still there, and nothing was written anywhere.
  EXPECT_TRUE(dialog_->isVisible());
  for (const char* name : {"a", "c"}) EXPECT_TRUE(QDir(Folder(name)).isEmpty()) << name;
}

TEST_F(DestinationTest, FreeSpaceShownIsWhatTheCheckUses) {
  // 64 GiB that a user may fill, 220.5 GiB free with the blocks kept for root.
  volume_.space = platform::FileSystemSpace{64ull << 30, 500ull << 30, 441ull << 29, false};
  ASSERT_TRUE(Choose(Folder("a")));
  EXPECT_TRUE(dialog_->SpaceText().contains(QStringLiteral("Free Space:64.0 GB")))
      << dialog_->SpaceText().toStdString();
  EXPECT_FALSE(dialog_->SpaceText().contains(QStringLiteral("220"))) << dialog_->SpaceText().toStdString();
}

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
