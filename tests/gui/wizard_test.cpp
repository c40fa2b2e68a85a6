// The wizard end to end under a real X display (xvfb-run): a card image is opened through
// "Open Disk Image...", Next runs the scan and tree build in their dialogs, the browser shows
// the card's folders and files, and Search Files lists its JPEGs; an image with nothing on it
// ends in "No files found". A screenshot of each page goes to the build folder.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QSet>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "app/raw_type_ids.h"
#include "app/scan_options.h"
#include "gui/file_browser_page.h"
#include "gui/main_window.h"
#include "gui/search_dialog.h"
#include "gui/selection_page.h"
#include "gui/settings_dialog.h"
#include "support/image_fixture.h"

namespace velmora::gui {
namespace {

class QtApplication : public ::testing::Environment {
 public:
  void SetUp() override {
    // Qt's own file dialog, the same on every desktop, so the test can fill it in.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    // The language choice goes to a settings file of the test's own, not the user's.
    QStandardPaths::setTestModeEnabled(true);
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[16] = "wizard_test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtApplication);

void Screenshot(QWidget* widget, const char* name) {
  const QString path = QStringLiteral(VELMORA_BINARY_DIR "/") + QLatin1String(name);
  EXPECT_TRUE(widget->grab().save(path)) << path.toStdString();
}

// Runs `handle` on the next modal dialog of type D once it is shown (a modal dialog runs its
// own event loop, so the test reaches it from a timer).
// Timers still waiting for their dialog; each test's end stops them, so none outlives the
// variables it writes to.
QList<QTimer*> pendingTimers;

template <typename D>
void WhenModal(std::function<void(D*)> handle) {
  auto* timer = new QTimer(qApp);
  pendingTimers.append(timer);
  timer->setInterval(20);
  QObject::connect(timer, &QTimer::timeout, [timer, handle] {
    auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget());
    if (dialog == nullptr || !dialog->isVisible()) return;
    timer->stop();
    pendingTimers.removeOne(timer);
    timer->deleteLater();
    handle(dialog);
  });
  timer->start();
}

// Answers the next message box with `button`, keeping its text.
void AnswerMessageBox(QString* text, QMessageBox::StandardButton button) {
  WhenModal<QMessageBox>([text, button](QMessageBox* box) {
    *text = box->text();
    box->button(button)->click();
  });
}

// Notes every progress dialog that is shown, by its object name.
class ShownDialogs : public QObject {
 public:
  ShownDialogs() { qApp->installEventFilter(this); }
  ~ShownDialogs() override { qApp->removeEventFilter(this); }
  QSet<QString> names;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::Show && object->isWidgetType()) names.insert(object->objectName());
    return false;
  }
};

QStringList FolderNames(FileBrowserPage* page) {
  QStringList names;
  QAbstractItemModel* model = page->FolderView()->model();
  std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
    for (int r = 0; r < model->rowCount(parent); ++r) {
      const QModelIndex index = model->index(r, 0, parent);
      names << index.data().toString();
      walk(index);
    }
  };
  walk(QModelIndex());
  return names;
}

class WizardTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetRawTypeSelection(); }
  void TearDown() override {
    qDeleteAll(pendingTimers);
    pendingTimers.clear();
    GetScanOptions() = ScanOptions{};
  }

  // Opens `path` through the toolbar's "Open Disk Image..." and its file dialog.
  static void OpenDiskImage(SelectionPage* page, const std::string& path) {
    WhenModal<QFileDialog>([path](QFileDialog* dialog) {
      dialog->selectFile(QString::fromStdString(path));
      static_cast<QDialog*>(dialog)->accept();
    });
    page->findChild<QAction*>(QStringLiteral("openDiskImage"))->trigger();
  }
};

TEST_F(WizardTest, CardImageToBrowserAndSearch) {
  test::ImageFixture card("demo/card.img.gz");
  ASSERT_TRUE(card.Ok()) << card.Error();
  MainWindow window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  auto* selection = qobject_cast<SelectionPage*>(window.TopPage());
  ASSERT_NE(selection, nullptr);
  EXPECT_FALSE(selection->BackButton()->isEnabled());

  OpenDiskImage(selection, card.Path());
  ASSERT_TRUE(QTest::qWaitFor([&] { return selection->List()->currentIndex().isValid(); }, 10000));
  // The card's one FAT32 volume stands in its disk's place, as a card in a reader does.
  EXPECT_TRUE(selection->List()->currentIndex().data().toString().contains(QStringLiteral("FAT32")));
  Screenshot(&window, "devices.png");

  ShownDialogs shown;
  bool scanShot = false;
  QTest::mouseClick(selection->NextButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        QDialog* progress = window.ProgressDialog();
        if (!scanShot && progress != nullptr && progress->objectName() == QLatin1String("scanDialog") &&
            progress->isVisible()) {
          Screenshot(progress, "scan.png");
          scanShot = true;
        }
        return qobject_cast<FileBrowserPage*>(window.TopPage()) != nullptr;
      },
      120000));
  EXPECT_TRUE(shown.names.contains(QStringLiteral("scanDialog")));
  EXPECT_TRUE(shown.names.contains(QStringLiteral("buildDialog")));
  EXPECT_TRUE(QTest::qWaitFor([&] { return window.ProgressDialog() == nullptr; }, 5000));
  EXPECT_FALSE(window.ScanRunning());

  auto* browser = qobject_cast<FileBrowserPage*>(window.TopPage());
  const QStringList folders = FolderNames(browser);
  EXPECT_TRUE(folders.contains(QStringLiteral("DCIM"))) << folders.join(QLatin1Char(',')).toStdString();
  EXPECT_TRUE(folders.contains(QStringLiteral("100DEMO")));
  EXPECT_TRUE(folders.contains(QStringLiteral("Documents")));
  EXPECT_TRUE(browser->SummaryText().startsWith(QStringLiteral("Total 379.5KB in 8 files, ")))
      << browser->SummaryText().toStdString();

  // The photo folder: six pictures, two of them deleted.
  QAbstractItemModel* folderModel = browser->FolderView()->model();
  const QModelIndexList hits =
      folderModel->match(folderModel->index(0, 0), Qt::DisplayRole, QStringLiteral("100DEMO"), 1,
                         Qt::MatchExactly | Qt::MatchRecursive);
  ASSERT_FALSE(hits.isEmpty());
  auto* photos = static_cast<CFileNode*>(hits.front().data(NODE_ROLE).value<void*>());
  browser->SelectFolder(photos);
  ASSERT_NE(browser->FilesModel(), nullptr);
  EXPECT_EQ(browser->FilesModel()->rowCount(), 6);
  Screenshot(&window, "browser.png");

  // Search Files for "*.jpg" from the root lists the card's six JPEGs.
  browser->SelectFolder(browser->Root());
  WhenModal<SearchDialog>([](SearchDialog* dialog) {
    dialog->NameEdit()->setText(QStringLiteral("*.jpg"));
    dialog->accept();
  });
  browser->findChild<QAction*>(QStringLiteral("searchFiles"))->trigger();
  ASSERT_NE(browser->ResultsModel(), nullptr);
  FileListModel* results = browser->ResultsModel();
  ASSERT_EQ(results->rowCount(), 6);
  for (int r = 0; r < results->rowCount(); ++r)
    EXPECT_TRUE(results->index(r, COLUMN_NAME).data().toString().endsWith(QStringLiteral(".JPG")));
  EXPECT_EQ(browser->Tabs()->tabText(browser->Tabs()->currentIndex()),
            QStringLiteral("Search Files (*.jpg) "));
  Screenshot(&window, "search.png");

  // Back asks before the tree is thrown away; No stays, Yes leaves.
  QString question;
  AnswerMessageBox(&question, QMessageBox::No);
  QTest::mouseClick(browser->BackButton(), Qt::LeftButton);
  EXPECT_EQ(
      question,
      QStringLiteral("Are you sure you want to leave this interface? You'll need to do the scan again. "));
  EXPECT_EQ(window.TopPage(), browser);
  AnswerMessageBox(&question, QMessageBox::Yes);
  QTest::mouseClick(browser->BackButton(), Qt::LeftButton);
  EXPECT_EQ(window.TopPage(), selection);
  EXPECT_EQ(window.PageCount(), 1);
}

TEST_F(WizardTest, ImageWithNothingOnItSaysNoFilesFound) {
  test::TempFile zeros(std::string(4 << 20, '\0'), "zeros.img");
  MainWindow window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  auto* selection = qobject_cast<SelectionPage*>(window.TopPage());
  ASSERT_NE(selection, nullptr);
  // With carving on, an empty card still gives an empty "Raw Files" folder to browse; with
  // carving off in Advanced Settings nothing at all is found.
  WhenModal<SettingsDialog>([](SettingsDialog* dialog) {
    dialog->RawEnabledBox()->click();
    EXPECT_FALSE(dialog->SizeEdit()->isEnabled());
    dialog->accept();
  });
  selection->findChild<QAction*>(QStringLiteral("advancedSettings"))->trigger();
  ASSERT_EQ(GetScanOptions().rawEnabled, 0);
  OpenDiskImage(selection, zeros.Path());
  ASSERT_TRUE(QTest::qWaitFor([&] { return selection->List()->currentIndex().isValid(); }, 10000));

  QString message;
  AnswerMessageBox(&message, QMessageBox::Ok);
  QTest::mouseClick(selection->NextButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !message.isEmpty(); }, 60000));
  EXPECT_EQ(message, QStringLiteral("No files found"));
  EXPECT_EQ(window.TopPage(), selection);
  EXPECT_FALSE(window.ScanRunning());
}

// Picks `text` from the popup menu that the next click opens.
void ChooseFromMenu(const QString& text) {
  auto* timer = new QTimer(qApp);
  pendingTimers.append(timer);
  timer->setInterval(20);
  QObject::connect(timer, &QTimer::timeout, [timer, text] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) return;
    timer->stop();
    pendingTimers.removeOne(timer);
    timer->deleteLater();
    for (QAction* action : menu->actions()) {
      if (action->text() == text) {
        // As a user picks it: the item highlighted, then Enter.
        menu->setActiveAction(action);
        QTest::keyClick(menu, Qt::Key_Return);
        return;
      }
    }
    menu->close();
  });
  timer->start();
}

TEST_F(WizardTest, LanguageMenuRebuildsThePage) {
  MainWindow window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  auto* selection = qobject_cast<SelectionPage*>(window.TopPage());
  ASSERT_NE(selection, nullptr);
  selection->findChild<QAction*>(QStringLiteral("showLocalDrives"))->setChecked(true);

  ChooseFromMenu(QStringLiteral("Deutsch"));
  QTest::mouseClick(selection->LanguageButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.TopPage() != selection; }, 5000));
  auto* german = qobject_cast<SelectionPage*>(window.TopPage());
  ASSERT_NE(german, nullptr);
  EXPECT_EQ(german->NextButton()->text(), QStringLiteral("Weiter >"));
  EXPECT_TRUE(german->LanguageButton()->text().startsWith(QStringLiteral("DE")));
  EXPECT_TRUE(german->ShowsLocal());  // carried over to the new page
  EXPECT_EQ(window.PageCount(), 1);

  // Hungarian has a file of its own here, so its menu entry works too.
  ChooseFromMenu(QStringLiteral("Magyarország"));
  QTest::mouseClick(german->LanguageButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.TopPage() != german; }, 5000));
  auto* hungarian = qobject_cast<SelectionPage*>(window.TopPage());
  EXPECT_EQ(hungarian->NextButton()->text(), QStringLiteral("Tovább >"));

  ChooseFromMenu(QStringLiteral("English"));
  QTest::mouseClick(hungarian->LanguageButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.TopPage() != hungarian; }, 5000));
  EXPECT_EQ(window.TopPage()->NextButton()->text(), QStringLiteral("Next >"));
}

TEST_F(WizardTest, NextWithoutASelectedRowWarns) {
  MainWindow window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  auto* selection = qobject_cast<SelectionPage*>(window.TopPage());
  selection->List()->setCurrentIndex(QModelIndex());
  selection->List()->clearSelection();
  QString message;
  AnswerMessageBox(&message, QMessageBox::Ok);
  QTest::mouseClick(selection->NextButton(), Qt::LeftButton);
  EXPECT_EQ(message, QStringLiteral("Please select the drive you want to recover."));
}

}  // namespace
}  // namespace velmora::gui
