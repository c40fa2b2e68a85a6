// The wizard end to end under a real X display (xvfb-run): a card image is opened through
// "Open Disk Image...", Next runs the scan and tree build in their dialogs, the browser shows
// the card's folders and files, and Search Files lists its JPEGs; an image with nothing on it
// ends in "No files found". Checked files are saved through the destination, saving and
// result windows and compared with the originals; each destination refusal shows its
// message and writes nothing. A screenshot of each page goes to the build folder.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPalette>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "app/fake_destination_volume.h"
#include "app/screens/destination_memory.h"
#include "app/screens/file_preview.h"
#include "app/screens/language_loader.h"
#include "app/screens/language_table.h"
#include "app/screens/product_config.h"
#include "app/screens/raw_type_ids.h"
#include "app/screens/ui_text.h"
#include "app/screens/wizard_scan_options.h"
#include "filetree/file_properties.h"
#include "filetree/file_system_node.h"
#include "filetree/file_verdict.h"
#include "gui/file_browser_page.h"
#include "gui/main_window.h"
#include "gui/preview_dialog.h"
#include "gui/save_dialog.h"
#include "gui/save_result_dialog.h"
#include "gui/scan_dialog.h"
#include "gui/search_dialog.h"
#include "gui/selection_page.h"
#include "gui/settings_dialog.h"
#include "gui/texts.h"
#include "gui/thumbnail_view.h"
#include "gui/video_preview_dialog.h"
#include "gui/worker.h"
#include "scan/scan_options.h"
#include "support/image_fixture.h"

namespace velmora::gui {
namespace {

// The language of the run: VELMORA_TEST_LANGUAGE names its code ("DE", "JA"); English when unset.
const LanguageRow& RunLanguage() {
  const QString code = qEnvironmentVariable("VELMORA_TEST_LANGUAGE").toUpper();
  for (const LanguageRow& row : LanguageTable()) {
    if (code == QLatin1String(row.code)) return row;
  }
  return LanguageTable().front();
}

class QtApplication : public ::testing::Environment {
 public:
  void SetUp() override {
    // Qt's own file dialog, the same on every desktop, so the test can fill it in.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    // The language choice goes to a settings file of the test's own, not the user's.
    QStandardPaths::setTestModeEnabled(true);
    app_ = std::make_unique<QApplication>(argc_, argv_);
    ASSERT_TRUE(InterfaceLanguage::Instance().Set(RunLanguage()));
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

// "<page>-<lang>-<scale>-light.png": the page's screenshot in the run's language at the scale
// the run was started with (QT_SCALE_FACTOR).
std::string ScaledName(const char* page, const char* theme = "light") {
  const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1"));
  const std::string language = QString::fromLatin1(RunLanguage().code).toLower().toStdString();
  return std::string(page) + "-" + language + "-" + scale.toStdString() + "-" + theme + ".png";
}

// Every text of `window` shown whole: each visible one-line label and each button with a
// text is at least as wide as its text needs, and lies inside the window.
void ExpectTextsWhole(QWidget* window) {
  SCOPED_TRACE(window->objectName().toStdString());
  for (QLabel* label : window->findChildren<QLabel*>()) {
    if (!label->isVisible() || label->text().isEmpty() || label->wordWrap()) continue;
    EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
    const QRect inWindow(label->mapTo(window, QPoint(0, 0)), label->size());
    EXPECT_TRUE(window->rect().contains(inWindow)) << label->text().toStdString();
  }
  for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
    if (!button->isVisible() || button->text().isEmpty()) continue;
    EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
    const QRect inWindow(button->mapTo(window, QPoint(0, 0)), button->size());
    EXPECT_TRUE(window->rect().contains(inWindow)) << button->text().toStdString();
  }
}

// A dark palette as dark desktop themes give it (Adwaita's dark colours).
QPalette DarkPalette() {
  QPalette dark;
  dark.setColor(QPalette::Window, QColor(0x24, 0x24, 0x24));
  dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
  dark.setColor(QPalette::Base, QColor(0x2d, 0x2d, 0x2d));
  dark.setColor(QPalette::AlternateBase, QColor(0x35, 0x35, 0x35));
  dark.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
  dark.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
  dark.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
  dark.setColor(QPalette::Mid, QColor(0x50, 0x50, 0x50));
  dark.setColor(QPalette::Highlight, QColor(0x35, 0x84, 0xe4));
  dark.setColor(QPalette::HighlightedText, QColor(0xff, 0xff, 0xff));
  return dark;
}

// `window` is no larger than the screen's free room, and `button` is whole on the screen.
void ExpectOnScreen(QWidget* window, QWidget* button) {
  SCOPED_TRACE(window->objectName().toStdString());
  const QRect screen = window->screen()->availableGeometry();
  EXPECT_LE(window->frameGeometry().width(), screen.width());
  EXPECT_LE(window->frameGeometry().height(), screen.height());
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(button->isVisible());
  const QRect shown(button->mapToGlobal(QPoint(0, 0)), button->size());
  EXPECT_TRUE(screen.contains(shown)) << button->objectName().toStdString() << " at " << shown.y() << ".."
                                      << shown.bottom() << " of " << screen.height();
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
    // A handler that stopped on a failed assertion leaves its dialog open, and the test would
    // wait in that dialog's loop until the test's time ran out: close it so the failure shows.
    if (::testing::Test::HasFatalFailure() && dialog->isVisible()) {
      if (auto* box = qobject_cast<QDialog*>(dialog)) box->reject();
    }
  });
  timer->start();
}

// Chooses `path` in the next file dialog, as a user types it and presses Save or Open. The
// dialog fills its list in the background and may reset its selection meanwhile, so the name
// is set again until the dialog holds exactly it (for a second at most), and accepted until
// the dialog closes. selectFile leaves the name field alone while that field has the keyboard
// focus, which the dialog may give it before the first try: the name is then typed there.
void ChooseInFileDialog(const QString& path) {
  auto* timer = new QTimer(qApp);
  pendingTimers.append(timer);
  timer->setInterval(20);
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, path, tries] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || !dialog->isVisible()) return;
    dialog->selectFile(path);
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (name != nullptr && name->hasFocus() && dialog->selectedFiles() != QStringList{path})
      name->setText(path);
    const QStringList selected = dialog->selectedFiles();
    const bool holdsPath = selected.size() == 1 && QDir::cleanPath(selected.front()) == QDir::cleanPath(path);
    if (!holdsPath && ++*tries < 50) return;
    static_cast<QDialog*>(dialog)->accept();
    if (dialog->isVisible()) return;
    timer->stop();
    pendingTimers.removeOne(timer);
    timer->deleteLater();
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
    WizardScanOptions() = ScanOptions{};
    WizardContentChecks() = true;
  }

  // Opens `path` through the toolbar's "Open Disk Image..." and its file dialog.
  static void OpenDiskImage(SelectionPage* page, const std::string& path) {
    ChooseInFileDialog(QString::fromStdString(path));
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
  EXPECT_TRUE(browser->SummaryText().startsWith(QStringLiteral("Total 379.5 KB in 8 files, ")))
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
  // The two deleted photos are named IMG_ like the others, their first letter marked guessed.
  QStringList guessed;
  for (int row = 0; row < browser->FilesModel()->rowCount(); ++row) {
    const QModelIndex name = browser->FilesModel()->index(row, COLUMN_NAME);
    if (!name.data(NAME_GUESSED_ROLE).toBool()) continue;
    guessed << name.data(Qt::DisplayRole).toString();
    EXPECT_FALSE(name.data(Qt::ToolTipRole).toString().isEmpty());
  }
  guessed.sort();
  EXPECT_EQ(guessed, (QStringList{QStringLiteral("IMG_0002.JPG"), QStringLiteral("IMG_0005.JPG")}));
  Screenshot(&window, "browser.png");

  // The same folder as thumbnails: the six pictures are made in the background and drawn.
  browser->findChild<QAction*>(QStringLiteral("thumbnail"))->trigger();
  ThumbnailView* thumbnails = browser->Thumbnails();
  ASSERT_TRUE(thumbnails->isVisible());
  ASSERT_EQ(thumbnails->Model(), browser->FilesModel());
  ASSERT_TRUE(QTest::qWaitFor([&] { return thumbnails->Cache()->CachedCount() == 6; }, 30000));
  for (size_t row = 0; row < 6; ++row) {
    const std::optional<QImage> picture = thumbnails->Cache()->Lookup(row);
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->size(), QSize(85, 64));
  }
  QTest::qWait(50);
  Screenshot(&window, "thumbnails.png");
  EXPECT_EQ(thumbnails->RowAt(QPoint(4, 4)), 0);
  browser->ShowThumbnails(false);
  EXPECT_TRUE(browser->FileView()->isVisible());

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

// A file that holds no card (here a text file) is scanned with carving on and gives volumes
// or an empty "Raw Files" folder at most: that is said, not shown as an empty tree.
TEST_F(WizardTest, TextFileOpenedAsAnImageSaysNoFilesFound) {
  std::string text;
  for (int i = 0; text.size() < (1u << 20); ++i)
    text += "Line " + std::to_string(i) + " of a shopping list\n";
  test::TempFile list(text, "list.txt");
  MainWindow window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  auto* selection = qobject_cast<SelectionPage*>(window.TopPage());
  ASSERT_NE(selection, nullptr);
  ASSERT_NE(WizardScanOptions().rawEnabled, 0);
  OpenDiskImage(selection, list.Path());
  ASSERT_TRUE(QTest::qWaitFor([&] { return selection->List()->currentIndex().isValid(); }, 10000));
  QString message;
  AnswerMessageBox(&message, QMessageBox::Ok);
  QTest::mouseClick(selection->NextButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !message.isEmpty(); }, 60000));
  EXPECT_EQ(message, QStringLiteral("No files found"));
  EXPECT_EQ(window.TopPage(), selection);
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
  ASSERT_EQ(WizardScanOptions().rawEnabled, 0);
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
  ChooseFromMenu(QStringLiteral("Magyar"));
  QTest::mouseClick(german->LanguageButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.TopPage() != german; }, 5000));
  auto* hungarian = qobject_cast<SelectionPage*>(window.TopPage());
  EXPECT_EQ(hungarian->NextButton()->text(), QStringLiteral("Tovább >"));

  ChooseFromMenu(QStringLiteral("English"));
  QTest::mouseClick(hungarian->LanguageButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.TopPage() != hungarian; }, 5000));
  EXPECT_EQ(window.TopPage()->NextButton()->text(), QStringLiteral("Next >"));
}

// The title as the X server holds it for the window manager: the product and its version,
// once.
// A disk whose last logical partition was deleted from its table: the volume the table no
// longer lists stands on the device page under its disk with the found mark, and choosing it
// scans it into a browser that names it found too. Screenshots: devices-found.png,
// browser-found.png.
TEST_F(WizardTest, FoundVolumeOnTheDevicePageAndInTheBrowser) {
  test::ImageFixture disk("lostpart/deleted_logical.img.gz");
  ASSERT_TRUE(disk.Ok()) << disk.Error();
  MainWindow window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  auto* selection = qobject_cast<SelectionPage*>(window.TopPage());
  ASSERT_NE(selection, nullptr);
  OpenDiskImage(selection, disk.Path());
  const QString mark = QString::fromStdString(Text(UiText::FoundVolumeMark));
  QModelIndex found;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        QAbstractItemModel* model = selection->List()->model();
        for (int r = 0; model != nullptr && r < model->rowCount() && !found.isValid(); ++r) {
          const QModelIndex row = model->index(r, 0);
          if (row.data().toString().contains(mark)) found = row;
        }
        return found.isValid();
      },
      10000));
  EXPECT_TRUE(found.data().toString().contains(QStringLiteral("LOGEXFAT")))
      << found.data().toString().toStdString();
  selection->List()->setCurrentIndex(found);
  Screenshot(&window, "devices-found.png");
  QTest::mouseClick(selection->NextButton(), Qt::LeftButton);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return qobject_cast<FileBrowserPage*>(window.TopPage()) != nullptr; }, 120000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.ProgressDialog() == nullptr; }, 10000));
  auto* browser = qobject_cast<FileBrowserPage*>(window.TopPage());
  ASSERT_NE(browser, nullptr);
  ASSERT_NE(browser->Root()->firstChild, nullptr);
  EXPECT_TRUE(static_cast<CFileSystemNode*>(browser->Root()->firstChild)->found);
  Screenshot(&window, "browser-found.png");
}

TEST_F(WizardTest, TitleNamesTheProductOnce) {
  SetUpWizardProcess();
  MainWindow window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QProcess xprop;
  xprop.start(QStringLiteral("xprop"),
              {QStringLiteral("-id"), QString::number(window.winId()), QStringLiteral("_NET_WM_NAME")});
  ASSERT_TRUE(xprop.waitForFinished(10000));
  const QString line = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
  EXPECT_EQ(line.toStdString(), "_NET_WM_NAME(UTF8_STRING) = \"" + GetWindowTitle() + "\"");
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

TEST_F(WizardTest, DevicePageAtTheScreenScale) {
  MainWindow window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  auto* selection = qobject_cast<SelectionPage*>(window.TopPage());
  ASSERT_NE(selection, nullptr);
  ExpectOnScreen(&window, selection->NextButton());
  ExpectOnScreen(&window, selection->BackButton());
  QTest::qWait(50);
  ExpectTextsWhole(&window);
  Screenshot(&window, ScaledName("devices").c_str());
}

// Opens `path` and runs the scan; the browser page that follows, or null.
FileBrowserPage* ScanImageToBrowser(MainWindow& window, const std::string& path) {
  auto* selection = qobject_cast<SelectionPage*>(window.TopPage());
  if (selection == nullptr) return nullptr;
  ChooseInFileDialog(QString::fromStdString(path));
  selection->findChild<QAction*>(QStringLiteral("openDiskImage"))->trigger();
  if (!QTest::qWaitFor([&] { return selection->List()->currentIndex().isValid(); }, 10000)) return nullptr;
  QTest::mouseClick(selection->NextButton(), Qt::LeftButton);
  if (!QTest::qWaitFor([&] { return qobject_cast<FileBrowserPage*>(window.TopPage()) != nullptr; }, 120000))
    return nullptr;
  if (!QTest::qWaitFor([&] { return window.ProgressDialog() == nullptr; }, 5000)) return nullptr;
  return qobject_cast<FileBrowserPage*>(window.TopPage());
}

std::u16string NameOf(CFileNode* node) {
  IFileProperties* properties = node->GetProperties();
  return properties ? std::u16string(properties->GetName()) : std::u16string();
}

// The node at `path` ("1 FAT16/#LD/#EEP1.TXT") below `root`; null when there is none.
CFileNode* FindNode(CFileNode* root, const QString& path) {
  CFileNode* node = root;
  for (const QString& part : path.split(QLatin1Char('/'))) {
    CFileNode* child = node->firstChild;
    while (child != nullptr && QString::fromStdU16String(NameOf(child)) != part) child = child->nextSibling;
    if (child == nullptr) return nullptr;
    node = child;
  }
  return node;
}

// Checks `node` as a click on its box in the file list does.
void CheckFile(FileBrowserPage* browser, CFileNode* node) {
  browser->SelectFolder(node->parent);
  FileListModel* model = browser->FilesModel();
  ASSERT_TRUE(model->setData(model->index(model->RowOf(node), 0), Qt::Checked, Qt::CheckStateRole));
}

// The SHA-256 of each original file of a golden dump, by its path on the card.
std::map<QString, QString> GoldenHashes(const std::string& relativePath, int pathField, int hashField) {
  std::map<QString, QString> hashes;
  std::ifstream in(test::TestDataPath(relativePath));
  std::string line;
  while (std::getline(in, line)) {
    const QStringList fields = QString::fromStdString(line).split(QLatin1Char('\t'));
    if (fields.size() > std::max(pathField, hashField)) hashes[fields[pathField]] = fields[hashField];
  }
  return hashes;
}

QString FileHash(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("(unreadable) ") + path;
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(&file);
  return QString::fromLatin1(hash.result().toHex());
}

QStringList FilesBelow(const QString& dir) {
  QStringList files;
  QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) files << QDir(dir).relativeFilePath(it.next());
  files.sort();
  return files;
}

// The three deleted files of the FAT16 card that the save test checks.
const QStringList kDeletedFiles = {QStringLiteral("#ELME.TXT"), QStringLiteral("Deleted Long Name.txt"),
                                   QStringLiteral("#LD/#EEP1.TXT")};

// xdotool sending keys to the X display the test runs on, as a keyboard does (no mouse
// event at all); waits for it while the wizard keeps running.
void Keys(const QStringList& arguments) {
  QProcess xdotool;
  xdotool.start(QStringLiteral("xdotool"), arguments);
  ASSERT_TRUE(xdotool.waitForStarted(5000)) << "xdotool is not installed";
  ASSERT_TRUE(QTest::qWaitFor([&] { return xdotool.state() == QProcess::NotRunning; }, 10000));
  ASSERT_EQ(xdotool.exitCode(), 0) << arguments.join(QLatin1Char(' ')).toStdString();
  QTest::qWait(50);
}

// A window that stays open `seconds` with nobody answering it (a key that went astray opened
// it) would hold the test in its loop until the test's time ran out: it is named as a failure
// and closed. Lives until the test's timers are cleared.
void WatchForStrayWindows(int seconds) {
  auto* timer = new QTimer(qApp);
  pendingTimers.append(timer);
  timer->setInterval(500);
  auto since = std::make_shared<std::pair<QWidget*, int>>(nullptr, 0);
  QObject::connect(timer, &QTimer::timeout, [since, seconds] {
    QWidget* open = QApplication::activeModalWidget();
    if (open != since->first) {
      *since = {open, 0};
      return;
    }
    if (open == nullptr || ++since->second < seconds * 2) return;
    QString text = open->windowTitle();
    if (auto* box = qobject_cast<QMessageBox*>(open)) text += QStringLiteral(": ") + box->text();
    ADD_FAILURE() << "a window nobody answered: " << open->metaObject()->className() << " "
                  << text.toStdString();
    if (auto* dialog = qobject_cast<QDialog*>(open)) dialog->reject();
    *since = {nullptr, 0};
  });
  timer->start();
}

// Presses Tab until `target` has the keyboard focus.
bool TabTo(QWidget* target) {
  for (int i = 0; i < 40 && QApplication::focusWidget() != target; ++i) {
    Keys({QStringLiteral("key"), QStringLiteral("Tab")});
  }
  return QApplication::focusWidget() == target;
}

// The whole road by keyboard alone: Ctrl+O and the file dialog, Enter for Next (the scan),
// Ctrl+A to check every file of the card, Tab to "Save >", the destination typed, Enter for
// OK, Enter to close the result. Screenshots: keyboard-1-devices.png .. keyboard-4-result.png.
TEST_F(WizardTest, KeyboardOnlyRunSavesTheCheckedFiles) {
  test::ImageFixture card("fat/card_fat16.img.gz");
  ASSERT_TRUE(card.Ok()) << card.Error();
  QTemporaryDir out;
  ASSERT_TRUE(out.isValid());
  MainWindow window;
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  auto* selection = qobject_cast<SelectionPage*>(window.TopPage());
  ASSERT_NE(selection, nullptr);
  WatchForStrayWindows(30);

  bool typedImage = false;
  WhenModal<QFileDialog>([&](QFileDialog* dialog) {
    typedImage = true;
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return name->hasFocus(); }, 20000));
    Keys({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("1"),
          QString::fromStdString(card.Path())});
    Keys({QStringLiteral("key"), QStringLiteral("Return")});
  });
  Keys({QStringLiteral("key"), QStringLiteral("ctrl+o")});
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return typedImage && selection->List()->currentIndex().isValid(); }, 20000));
  Screenshot(&window, "keyboard-1-devices.png");
  Keys({QStringLiteral("key"), QStringLiteral("Return")});
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return qobject_cast<FileBrowserPage*>(window.TopPage()) != nullptr; }, 60000));
  auto* browser = qobject_cast<FileBrowserPage*>(window.TopPage());
  Keys({QStringLiteral("key"), QStringLiteral("ctrl+a")});
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return !browser->SummaryText().endsWith(QStringLiteral("in 0 files.")); }, 5000))
      << browser->SummaryText().toStdString();
  Screenshot(&window, "keyboard-2-browser.png");

  bool saved = false;
  WhenModal<SaveDialog>([&](SaveDialog* dialog) {
    ASSERT_TRUE(TabTo(dialog->PathField()));
    Keys({QStringLiteral("key"), QStringLiteral("ctrl+a")});
    Keys({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("1"), out.path()});
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->OkButton()->isEnabled(); }, 5000))
        << dialog->Path().toStdString();
    Screenshot(dialog, "keyboard-3-save.png");
    Keys({QStringLiteral("key"), QStringLiteral("Return")});
  });
  WhenModal<SaveResultDialog>([&](SaveResultDialog* dialog) {
    saved = true;
    Screenshot(dialog, "keyboard-4-result.png");
    Keys({QStringLiteral("key"), QStringLiteral("Return")});
  });
  ASSERT_TRUE(TabTo(browser->NextButton()));
  Keys({QStringLiteral("key"), QStringLiteral("space")});
  ASSERT_TRUE(QTest::qWaitFor([&] { return saved && QApplication::activeModalWidget() == nullptr; }, 60000));
  const QStringList files = FilesBelow(out.path() + QStringLiteral("/1 FAT16"));
  for (const QString& deleted : kDeletedFiles) EXPECT_TRUE(files.contains(deleted)) << deleted.toStdString();
}

// Content checks switched off in Advanced Settings: the browser's files are judged by the file
// system alone, and the rest are unchecked with the reason saying so; none is called intact.
TEST_F(WizardTest, ContentChecksSwitchedOffLeaveFilesUnchecked) {
  test::ImageFixture card("demo/card.img.gz");
  ASSERT_TRUE(card.Ok()) << card.Error();
  MainWindow window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  auto* selection = qobject_cast<SelectionPage*>(window.TopPage());
  ASSERT_NE(selection, nullptr);
  WhenModal<SettingsDialog>([](SettingsDialog* dialog) {
    ASSERT_TRUE(dialog->ContentChecksBox()->isChecked());
    dialog->ContentChecksBox()->click();
    dialog->accept();
  });
  selection->findChild<QAction*>(QStringLiteral("advancedSettings"))->trigger();
  ASSERT_FALSE(WizardContentChecks());
  FileBrowserPage* browser = ScanImageToBrowser(window, card.Path());
  ASSERT_NE(browser, nullptr);
  size_t unchecked = 0;
  std::vector<CFileNode*> stack{browser->Root()};
  while (!stack.empty()) {
    CFileNode* node = stack.back();
    stack.pop_back();
    for (CFileNode* child = node->firstChild; child != nullptr; child = child->nextSibling)
      stack.push_back(child);
    if (node->IsFolder()) continue;
    ASSERT_NE(node->verdict, nullptr);
    EXPECT_NE(node->verdict->verdict, FileVerdict::Intact);
    if (node->verdict->verdict == FileVerdict::Unchecked) {
      ++unchecked;
      EXPECT_EQ(node->verdict->reason, ChecksOffReason());
    }
  }
  EXPECT_GT(unchecked, 0u);
}

class SaveTest : public WizardTest {
 protected:
  void SetUp() override {
    WizardTest::SetUp();
    ASSERT_TRUE(card_.Ok()) << card_.Error();
    ASSERT_TRUE(destination_.isValid());
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    browser_ = ScanImageToBrowser(window_, card_.Path());
    ASSERT_NE(browser_, nullptr);
    // Only the three deleted files.
    browser_->SelectFolder(browser_->Root());
    browser_->SelectAll(false);
    for (const QString& path : kDeletedFiles) {
      CFileNode* node = FindNode(browser_->Root(), QStringLiteral("1 FAT16/") + path);
      ASSERT_NE(node, nullptr) << path.toStdString();
      CheckFile(browser_, node);
    }
  }

  // Answers the message boxes that come, one after the other, with `answers`; their texts
  // go to `texts`.
  static void AnswerBoxes(QStringList* texts, QList<QMessageBox::StandardButton> answers) {
    if (answers.isEmpty()) return;
    WhenModal<QMessageBox>([texts, answers](QMessageBox* box) {
      texts->append(box->text());
      QAbstractButton* button = box->button(answers.front());
      if (button == nullptr) {
        ADD_FAILURE() << "no such button on " << box->text().toStdString();
        box->reject();
        return;
      }
      AnswerBoxes(texts, answers.mid(1));
      button->click();
    });
  }

  // "Save >" with `folder` chosen in the destination window; the questions that follow are
  // answered with `answers`. Returns their texts and then the refusal said inside the window
  // (which stays open for another choice, and is then cancelled), joined by "|";
  // "(OK disabled)" when the window does not take the folder at all.
  std::string SaveInto(const QString& folder, QList<QMessageBox::StandardButton> answers = {}) {
    QStringList texts;
    QString problem;
    bool okDisabled = false;
    WhenModal<SaveDialog>([folder, &problem, &okDisabled](SaveDialog* dialog) {
      dialog->SetPath(folder);
      if (!dialog->OkButton()->isEnabled()) {
        okDisabled = true;
        dialog->reject();
        return;
      }
      dialog->OkButton()->click();
      if (dialog->isVisible()) {
        problem = dialog->ProblemText();
        dialog->reject();
      }
    });
    AnswerBoxes(&texts, answers);
    QTest::mouseClick(browser_->NextButton(), Qt::LeftButton);
    if (okDisabled) texts << QStringLiteral("(OK disabled)");
    if (!problem.isEmpty()) texts << problem;
    return texts.join(QLatin1Char('|')).toStdString();
  }

  test::ImageFixture card_{"fat/card_fat16.img.gz"};
  QTemporaryDir destination_;
  MainWindow window_;
  FileBrowserPage* browser_ = nullptr;
  test::FakeDestinationVolume fake_;
};

TEST_F(SaveTest, CheckedDeletedFilesAreSavedAsTheyWere) {
  ShownDialogs shown;
  QString selectedText;
  QString spaceText;
  WhenModal<SaveDialog>([&](SaveDialog* dialog) {
    selectedText = dialog->SelectedText();
    dialog->SetPath(destination_.path());
    spaceText = dialog->SpaceText();
    dialog->OkButton()->click();
  });
  QString result;
  WhenModal<SaveResultDialog>([&result](SaveResultDialog* dialog) {
    result = dialog->Text();
    EXPECT_EQ(dialog->FailedList(), nullptr);
    EXPECT_TRUE(dialog->OpenButton()->isVisible());
    Screenshot(dialog, "result.png");
    dialog->accept();
  });
  QTest::mouseClick(browser_->NextButton(), Qt::LeftButton);
  EXPECT_EQ(selectedText.toStdString(), "You have 8.40 KB selected in 3 files");
  EXPECT_TRUE(spaceText.startsWith(QStringLiteral("Required Space: 8.40 KB     Free Space:")))
      << spaceText.toStdString();
  EXPECT_TRUE(shown.names.contains(QStringLiteral("savingDialog")));
  EXPECT_EQ(result.toStdString(), "Saving is completed.\n3 files saved, 8.40 KB.");

  const QString volume = destination_.filePath(QStringLiteral("1 FAT16"));
  QStringList expected = kDeletedFiles;
  expected.sort();
  ASSERT_EQ(FilesBelow(volume), expected);
  const auto golden = GoldenHashes("fat/card_fat16.golden.tsv", 1, 3);
  for (const QString& path : kDeletedFiles) {
    SCOPED_TRACE(path.toStdString());
    ASSERT_EQ(golden.count(path), 1u);
    EXPECT_EQ(FileHash(volume + QLatin1Char('/') + path), golden.at(path));
  }
  // The check marks stay, for a save of the same files elsewhere.
  EXPECT_TRUE(browser_->SummaryText().contains(QStringLiteral("in 3 files.")))
      << browser_->SummaryText().toStdString();
}

TEST_F(SaveTest, BrowserAndSaveWindowAtTheScreenScale) {
  // The layout takes in the summary's last text first.
  QTest::qWait(50);
  ExpectOnScreen(&window_, browser_->NextButton());
  ExpectOnScreen(&window_, browser_->BackButton());
  // The summary line, the legend and the buttons are whole, not cut at the window's edge.
  ExpectTextsWhole(&window_);
  Screenshot(&window_, ScaledName("browser").c_str());
  // The same page in a dark theme: the names take the palette's light text colour.
  const QPalette light = QApplication::palette();
  QApplication::setPalette(DarkPalette());
  QTest::qWait(50);
  Screenshot(&window_, ScaledName("browser", "dark").c_str());
  QApplication::setPalette(light);
  bool seen = false;
  WhenModal<SaveDialog>([&](SaveDialog* dialog) {
    seen = true;
    ExpectOnScreen(dialog, dialog->OkButton());
    ExpectTextsWhole(dialog);
    Screenshot(dialog, ScaledName("save").c_str());
    dialog->reject();
  });
  QTest::mouseClick(browser_->NextButton(), Qt::LeftButton);
  EXPECT_TRUE(seen);
}

TEST_F(SaveTest, EachRefusalShowsItsMessageAndWritesNothing) {
  browser_->SetDestinationVolume(&fake_);
  const QString dir = destination_.path();
  const std::string dirPath = dir.toStdString();
  const std::string sameDisk =
      "The destination path you have selected is on the source partition/disk. We strongly suggest you use "
      "another drive.\n Do you want to continue?";
  // The scanned image seen as attached to a loop device whose file system holds the folder.
  fake_.sourceDisks[card_.Path()] = "loop7";
  fake_.disksByPath[dirPath] = {"loop7"};
  EXPECT_EQ(SaveInto(dir, {QMessageBox::No}), sameDisk);
  EXPECT_TRUE(FilesBelow(dir).isEmpty());

  // "Yes" goes on to the next checks: here a FAT volume one byte too small for the three
  // files (8,605 bytes).
  const std::string space = "The free space is not enough, please select other drives!";
  fake_.fileSystemName = "vfat";
  fake_.space = platform::FileSystemSpace{8604, 32 << 20, 8604, false};
  EXPECT_EQ(SaveInto(dir, {QMessageBox::Yes}), sameDisk + "|" + space);
  EXPECT_TRUE(FilesBelow(dir).isEmpty());

  fake_.disksByPath.clear();
  EXPECT_EQ(SaveInto(dir), space);
  EXPECT_TRUE(FilesBelow(dir).isEmpty());
  // A folder that is not there is not taken: OK waits for one that is.
  EXPECT_EQ(SaveInto(dir + QStringLiteral("/missing")), "(OK disabled)");
  EXPECT_TRUE(FilesBelow(dir).isEmpty());

  // Exactly enough passes.
  fake_.space = platform::FileSystemSpace{8605, 32 << 20, 8605, false};
  WhenModal<SaveResultDialog>([](SaveResultDialog* dialog) { dialog->accept(); });
  EXPECT_EQ(SaveInto(dir, {}), "");
  EXPECT_EQ(FilesBelow(dir + QStringLiteral("/1 FAT16")).size(), 3);
  // The next save starts in this folder.
  EXPECT_EQ(DestinationStartFolder(ProfileSettings(), QStringLiteral("/")), dir);
}

TEST_F(SaveTest, ReadOnlyFolderIsRefused) {
  const QString mnt = destination_.filePath(QStringLiteral("ro"));
  ASSERT_TRUE(QDir().mkpath(mnt));
  const std::string mount = "mount -t tmpfs -o ro,size=1m tmpfs '" + mnt.toStdString() + "' 2>/dev/null";
  if (std::system(mount.c_str()) != 0) GTEST_SKIP() << "mounting a read-only tmpfs needs root";
  const std::string message = SaveInto(mnt);
  EXPECT_TRUE(FilesBelow(mnt).isEmpty());
  std::system(("umount '" + mnt.toStdString() + "'").c_str());
  EXPECT_EQ(message, "The drive is not writable!");
}

// A clip's preview: its first frame and duration, read where it lies on the card; a clip
// whose index is cut off says it cannot be previewed. The card is made by
// tools/make_video_card.sh.
TEST_F(WizardTest, PreviewOfAClipShowsItsFirstFrameAndDuration) {
  QTemporaryDir work;
  ASSERT_TRUE(work.isValid());
  const std::string make = "bash '" + std::string(VELMORA_SOURCE_DIR) + "/tools/make_video_card.sh' '" +
                           work.path().toStdString() + "' >/dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0);
  MainWindow window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  FileBrowserPage* browser =
      ScanImageToBrowser(window, work.filePath(QStringLiteral("card.img")).toStdString());
  ASSERT_NE(browser, nullptr);
  struct Row {
    const char* name;
    bool frame;
    const char* line;
  };
  for (const Row& row : {Row{"blue.mp4", true, "Duration: 0:00:03"}, Row{"headless.mp4", false, ""}}) {
    SCOPED_TRACE(row.name);
    CFileNode* clip = nullptr;
    std::vector<CFileNode*> stack{browser->Root()};
    while (!stack.empty() && clip == nullptr) {
      CFileNode* node = stack.back();
      stack.pop_back();
      if (node->GetProperties() != nullptr && node->GetProperties()->GetState() == 0 &&
          QString::fromUtf16(node->GetProperties()->GetName()) == QLatin1String(row.name))
        clip = node;
      for (CFileNode* child = node->firstChild; child != nullptr; child = child->nextSibling)
        stack.push_back(child);
    }
    ASSERT_NE(clip, nullptr);
    bool seen = false;
    WhenModal<VideoPreviewDialog>([&](VideoPreviewDialog* dialog) {
      seen = true;
      EXPECT_TRUE(QTest::qWaitFor(
          [&] {
            return dialog->Still()->Text() != T(UiText::LoadingCaption) || !dialog->Still()->Frame().isNull();
          },
          30000));
      EXPECT_EQ(dialog->Still()->Frame().isNull(), !row.frame);
      if (row.frame) {
        EXPECT_EQ(dialog->Duration()->text().toStdString(), row.line);
        EXPECT_EQ(dialog->Still()->Frame().size(), QSize(320, 240));
        Screenshot(dialog, "preview-video.png");
      } else {
        EXPECT_EQ(dialog->Still()->Text(), T(UiText::PreviewFailed));
      }
      dialog->accept();
    });
    browser->PreviewFile(clip);
    EXPECT_TRUE(seen);
  }
}

TEST_F(WizardTest, PreviewAndRecoverFileOfACarvedPicture) {
  test::ImageFixture image("ntfs/ntfs_carve.img.gz");
  ASSERT_TRUE(image.Ok()) << image.Error();
  QTemporaryDir destination;
  MainWindow window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  FileBrowserPage* browser = ScanImageToBrowser(window, image.Path());
  ASSERT_NE(browser, nullptr);
  CFileNode* raw = FindNode(browser->Root(), QStringLiteral("1 NTFS/Raw Files"));
  ASSERT_NE(raw, nullptr);
  CFileNode* jpeg = nullptr;
  for (CFileNode* type = raw->firstChild; type != nullptr && jpeg == nullptr; type = type->nextSibling) {
    for (CFileNode* file = type->firstChild; file != nullptr; file = file->nextSibling) {
      if (QString::fromStdU16String(NameOf(file)).endsWith(QStringLiteral(".JPG"))) jpeg = file;
    }
  }
  ASSERT_NE(jpeg, nullptr);

  // The preview: a temporary copy in the private folder, shown on the picture tab, gone
  // once the window closes.
  const QString temporary = PreviewTempFolder::Instance().Path();
  QStringList copies;
  WhenModal<PreviewDialog>([&](PreviewDialog* dialog) {
    copies = FilesBelow(temporary);
    EXPECT_EQ(dialog->Tabs()->currentWidget(), dialog->Picture());
    EXPECT_TRUE(dialog->Picture()->HasPicture());
    EXPECT_EQ(dialog->windowTitle().toStdString(), "File Preview - FILE001.JPG");
    Screenshot(dialog, "preview.png");
    dialog->accept();
  });
  browser->PreviewFile(jpeg);
  EXPECT_EQ(copies.size(), 1);
  EXPECT_TRUE(FilesBelow(temporary).isEmpty());

  const QString path = destination.filePath(QStringLiteral("carved.jpg"));
  ChooseInFileDialog(path);
  QString message;
  AnswerMessageBox(&message, QMessageBox::Ok);
  browser->RecoverOneFile(jpeg);
  EXPECT_EQ(message.toStdString(), "Recovery completed.");
  const auto golden = GoldenHashes("ntfs/ntfs_carve.golden.tsv", 3, 1);
  EXPECT_EQ(FileHash(path), golden.at(QStringLiteral("baseline_jfif.jpg")));
  EXPECT_EQ(FilesBelow(destination.path()), QStringList{QStringLiteral("carved.jpg")});

  // A second time to the same name: the writer replaces nothing.
  ChooseInFileDialog(path);
  AnswerMessageBox(&message, QMessageBox::Ok);
  browser->RecoverOneFile(jpeg);
  EXPECT_TRUE(message.startsWith(QStringLiteral("Failed to recover this file."))) << message.toStdString();
  EXPECT_EQ(FileHash(path), golden.at(QStringLiteral("baseline_jfif.jpg")));
}

// A card image served through FUSE as MOUNT/image.img, its reads of `bad` sectors
// ("START:COUNT,...") failing with EIO after `delayMs`, as a dying card answers.
class FaultyCard {
 public:
  FaultyCard(const std::string& image, const std::string& bad, int delayMs) {
    if (!dir_.isValid()) return;
    mountPoint_ = dir_.filePath(QStringLiteral("mnt")).toStdString();
    QDir().mkpath(QString::fromStdString(mountPoint_));
    const std::string pidFile = dir_.filePath(QStringLiteral("pid")).toStdString();
    const std::string command =
        "/usr/bin/python3 '" VELMORA_SOURCE_DIR "/tests/support/faulty_image_fuse.py' '" + image + "' '" +
        mountPoint_ + "' " + bad + " " + std::to_string(delayMs) + " >'" +
        dir_.filePath(QStringLiteral("log")).toStdString() + "' 2>&1 & echo $! >'" + pidFile + "'";
    if (std::system(command.c_str()) != 0) return;
    ready_ = QTest::qWaitFor([this] { return QFileInfo::exists(QString::fromStdString(Path())); }, 30000);
    std::ifstream(pidFile) >> pid_;
  }
  ~FaultyCard() {
    if (!mountPoint_.empty()) std::system(("fusermount -u '" + mountPoint_ + "' 2>/dev/null").c_str());
    for (int i = 0; pid_ > 0 && i < 100 && ::kill(pid_, 0) == 0; ++i) QTest::qWait(50);
    if (pid_ > 0 && ::kill(pid_, 0) == 0) ::kill(pid_, SIGKILL);
  }
  FaultyCard(const FaultyCard&) = delete;
  FaultyCard& operator=(const FaultyCard&) = delete;

  bool Ready() const { return ready_; }
  std::string Path() const { return mountPoint_ + "/image.img"; }

 private:
  QTemporaryDir dir_;
  std::string mountPoint_;
  int pid_ = -1;
  bool ready_ = false;
};

// The failing card's photo IMG_0003.JPG starts at byte 1,757,696 (sector 3433); its 21st
// sector is the one that fails.
constexpr int64_t kDamagedPhotoSector = 1757696 / 512 + 20;
// A slow stretch of the 40 MiB card, about 37% in: every read there waits and fails, so the
// scan is still running while the test looks at its question.
const std::string kSlowStretch = "30720:256";

class FailingCardWizardTest : public WizardTest {
 protected:
  void SetUp() override {
    WizardTest::SetUp();
    ASSERT_TRUE(QFileInfo::exists(QStringLiteral("/dev/fuse"))) << "FUSE is needed to serve a failing card";
    ASSERT_TRUE(image_.Ok()) << image_.Error();
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
  }
  // Opens the card and presses Next; the scan dialog, once it is on the screen.
  ScanDialog* StartScan(const std::string& path) {
    auto* selection = qobject_cast<SelectionPage*>(window_.TopPage());
    if (selection == nullptr) return nullptr;
    OpenDiskImage(selection, path);
    if (!QTest::qWaitFor([&] { return selection->List()->currentIndex().isValid(); }, 10000)) return nullptr;
    QTest::mouseClick(selection->NextButton(), Qt::LeftButton);
    ScanDialog* dialog = nullptr;
    const bool shown = QTest::qWaitFor(
        [&] {
          dialog = qobject_cast<ScanDialog*>(window_.ProgressDialog());
          return dialog != nullptr && dialog->isVisible();
        },
        30000);
    return shown ? dialog : nullptr;
  }
  FileBrowserPage* WaitForBrowser() {
    if (!QTest::qWaitFor([&] { return qobject_cast<FileBrowserPage*>(window_.TopPage()) != nullptr; },
                         120000))
      return nullptr;
    if (!QTest::qWaitFor([&] { return window_.ProgressDialog() == nullptr; }, 10000)) return nullptr;
    return qobject_cast<FileBrowserPage*>(window_.TopPage());
  }

  test::ImageFixture image_{"failing/card_fat32.img.gz"};
  MainWindow window_;
};

TEST_F(FailingCardWizardTest, StopQuestionLeftOpenUntilTheScanEndsByItself) {
  FaultyCard card(image_.Path(), kSlowStretch, 10);
  ASSERT_TRUE(card.Ready());
  ScanDialog* dialog = StartScan(card.Path());
  ASSERT_NE(dialog, nullptr);
  QString question;
  bool scanningWhileAsked = false;
  // Seen and left unanswered: the scan goes on to its end underneath.
  WhenModal<QMessageBox>([&](QMessageBox* box) {
    question = box->text();
    scanningWhileAsked = window_.ScanRunning();
  });
  QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);
  FileBrowserPage* browser = WaitForBrowser();
  ASSERT_NE(browser, nullptr) << "the scan's result was lost";
  EXPECT_EQ(question, QStringLiteral("Do you want to stop searching?"));
  EXPECT_TRUE(scanningWhileAsked);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  // Nothing was stopped: the whole card was searched.
  EXPECT_FALSE(browser->PartialBar()->isVisible());
  EXPECT_NE(FindNode(browser->Root(), QStringLiteral("1 FAT32/DCIM/100VELMO/IMG_0006.JPG")), nullptr);
}

TEST_F(FailingCardWizardTest, StoppedScanSaysItIsPartial) {
  FaultyCard card(image_.Path(), kSlowStretch, 10);
  ASSERT_TRUE(card.Ready());
  ScanDialog* dialog = StartScan(card.Path());
  ASSERT_NE(dialog, nullptr);
  QString question;
  AnswerMessageBox(&question, QMessageBox::Yes);
  QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);
  FileBrowserPage* browser = WaitForBrowser();
  ASSERT_NE(browser, nullptr);
  EXPECT_TRUE(browser->PartialBar()->isVisible());
  EXPECT_TRUE(browser->PartialBar()->text().startsWith(QStringLiteral("Scan stopped at ")))
      << browser->PartialBar()->text().toStdString();
  EXPECT_TRUE(browser->PartialBar()->text().endsWith(QStringLiteral("% — results are partial")));
  browser->SelectFolder(FindNode(browser->Root(), QStringLiteral("1 FAT32/DCIM/100VELMO")));
  QTest::qWait(50);
  Screenshot(&window_, "partial.png");
  // Until the user leaves.
  browser->SelectFolder(browser->Root());
  EXPECT_TRUE(browser->PartialBar()->isVisible());
}

// "Save >" of every checked file into `folder`; the result window's text, and what it lists.
struct SaveResultSeen {
  QString text;
  QStringList damaged;
  QStringList failed;
};

SaveResultSeen SaveAllInto(FileBrowserPage* browser, const QString& folder, const char* screenshot) {
  SaveResultSeen seen;
  browser->SelectFolder(browser->Root());
  browser->SelectAll(true);
  WhenModal<SaveDialog>([folder](SaveDialog* dialog) {
    dialog->SetPath(folder);
    dialog->OkButton()->click();
  });
  WhenModal<SaveResultDialog>([&seen, screenshot](SaveResultDialog* dialog) {
    seen.text = dialog->Text();
    for (QListWidget* list : {dialog->DamagedList(), dialog->FailedList()}) {
      if (list == nullptr) continue;
      for (int i = 0; i < list->count(); ++i)
        (list == dialog->DamagedList() ? seen.damaged : seen.failed) << list->item(i)->text();
    }
    QTest::qWait(50);
    Screenshot(dialog, screenshot);
    dialog->accept();
  });
  QTest::mouseClick(browser->NextButton(), Qt::LeftButton);
  return seen;
}

TEST_F(FailingCardWizardTest, UnreadableSectorsMarkThePhotoDamagedInBrowserAndResult) {
  FaultyCard card(image_.Path(), std::to_string(kDamagedPhotoSector) + ":8", 0);
  ASSERT_TRUE(card.Ready());
  ASSERT_NE(StartScan(card.Path()), nullptr);
  FileBrowserPage* browser = WaitForBrowser();
  ASSERT_NE(browser, nullptr);
  CFileNode* photos = FindNode(browser->Root(), QStringLiteral("1 FAT32/DCIM/100VELMO"));
  ASSERT_NE(photos, nullptr);
  browser->SelectFolder(photos);
  FileListModel* model = browser->FilesModel();
  QStringList marked;
  for (int r = 0; r < model->rowCount(); ++r) {
    if (model->index(r, COLUMN_NAME).data(DAMAGED_ROLE).toBool())
      marked << model->index(r, COLUMN_NAME).data().toString();
  }
  EXPECT_EQ(marked, QStringList{QStringLiteral("IMG_0003.JPG")});
  QTest::qWait(50);
  Screenshot(&window_, "damaged-list.png");
  browser->findChild<QAction*>(QStringLiteral("thumbnail"))->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return browser->Thumbnails()->Cache()->CachedCount() >= 6; }, 30000));
  QTest::qWait(50);
  Screenshot(&window_, "damaged.png");
  browser->ShowThumbnails(false);

  QTemporaryDir out;
  ASSERT_TRUE(out.isValid());
  const SaveResultSeen seen = SaveAllInto(browser, out.path(), "result-damaged.png");
  EXPECT_TRUE(seen.text.startsWith(QStringLiteral("Saving is completed.\n10 files saved, ")))
      << seen.text.toStdString();
  EXPECT_TRUE(seen.text.contains(QStringLiteral("1 of them damaged"))) << seen.text.toStdString();
  ASSERT_EQ(seen.damaged.size(), 1) << seen.damaged.join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(seen.damaged.front().contains(QStringLiteral("IMG_0003.JPG (damaged)")));
  EXPECT_TRUE(seen.failed.isEmpty());
  // The save's report, as the command line writes it: the card as its source, the photo damaged.
  QFile reportFile(QDir(out.path()).filePath(QStringLiteral("report.json")));
  ASSERT_TRUE(reportFile.open(QIODevice::ReadOnly));
  const QJsonObject report = QJsonDocument::fromJson(reportFile.readAll()).object();
  EXPECT_EQ(report.value(QStringLiteral("source")).toString(),
            QFileInfo(QString::fromStdString(card.Path())).absoluteFilePath());
  EXPECT_TRUE(report.value(QStringLiteral("complete")).toBool());
  int damagedInReport = 0;
  for (const QJsonValue& file : report.value(QStringLiteral("files")).toArray()) {
    if (file.toObject().value(QStringLiteral("damaged")).toBool()) {
      ++damagedInReport;
      EXPECT_TRUE(file.toObject()
                      .value(QStringLiteral("originalPath"))
                      .toString()
                      .endsWith(QStringLiteral("IMG_0003.JPG")));
    }
  }
  EXPECT_EQ(damagedInReport, 1);
}

TEST_F(FailingCardWizardTest, SaveIntoADestinationThatFillsCountsWhatWasWritten) {
  QTemporaryDir place;
  ASSERT_TRUE(place.isValid());
  const QString small = place.filePath(QStringLiteral("small"));
  ASSERT_TRUE(QDir().mkpath(small));
  // 240 KiB: room for the card's 238,438 bytes of files as the free-space check counts them,
  // but not for them in whole 4 KiB blocks, so the destination fills up during the save.
  const std::string mount = "mount -t tmpfs -o size=240k tmpfs '" + small.toStdString() + "'";
  ASSERT_EQ(std::system(mount.c_str()), 0) << "a small tmpfs is needed (root)";
  FileBrowserPage* browser = nullptr;
  {
    ASSERT_NE(StartScan(image_.Path()), nullptr);
    browser = WaitForBrowser();
  }
  ASSERT_NE(browser, nullptr);
  const SaveResultSeen seen = SaveAllInto(browser, small, "result-failed.png");
  // The files that are there whole, as the result window counts them.
  int whole = 0;
  int incomplete = 0;
  QDirIterator it(small, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    // The saved-files report the save leaves beside the files (or its temporary names, when
    // there was no room to finish it) is not one of the card's files.
    const QString name = QFileInfo(path).fileName();
    static const QRegularExpression report(
        QStringLiteral(R"(^\.?report(_\d{3})?\.(json|csv)(\.part)?$|^\.report.*\.part$)"));
    if (report.match(name).hasMatch()) continue;
    if (path.endsWith(QStringLiteral(".incomplete"))) {
      ++incomplete;
    } else {
      ++whole;
    }
  }
  std::system(("umount '" + small.toStdString() + "'").c_str());
  EXPECT_GT(whole, 0);
  EXPECT_LT(whole, 10);
  // How many fit depends on how the small file system fills; one of either takes the singular.
  const auto files = [](int count) { return count == 1 ? QStringLiteral("file") : QStringLiteral("files"); };
  EXPECT_TRUE(seen.text.startsWith(
      QStringLiteral("Saving is completed.\n%1 %2 saved, ").arg(whole).arg(files(whole))))
      << seen.text.toStdString();
  EXPECT_TRUE(
      seen.text.contains(QStringLiteral("%1 %2 could not be saved.").arg(10 - whole).arg(files(10 - whole))))
      << seen.text.toStdString();
  ASSERT_EQ(seen.failed.size(), 10 - whole);
  for (const QString& line : seen.failed)
    EXPECT_TRUE(line.contains(QStringLiteral("No space left"))) << line.toStdString();
  EXPECT_LE(incomplete, 10 - whole);
}

}  // namespace
}  // namespace velmora::gui

namespace velmora::gui {
namespace {

// Scans kept in a state folder of the test's own: the scan of the card leaves its automatic
// session there, which "Save scan..." copies.
class SessionWizardTest : public SaveTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(state_.isValid());
    previous_ = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", state_.path().toUtf8());
    SaveTest::SetUp();
  }
  void TearDown() override {
    SaveTest::TearDown();
    qputenv("XDG_STATE_HOME", previous_);
  }
  QTemporaryDir state_;
  QByteArray previous_;
};

TEST_F(SessionWizardTest, SavedScanOpensAgainWithoutScanningAndSavesAFile) {
  QAction* saveScan = browser_->findChild<QAction*>(QStringLiteral("saveScan"));
  ASSERT_NE(saveScan, nullptr);
  const QString session = destination_.filePath(QStringLiteral("card.vscan"));
  ChooseInFileDialog(session);
  saveScan->trigger();
  ASSERT_TRUE(QFileInfo(session).isFile());

  // Closed, and opened again in a new window: the card image is not listed there, so the
  // wizard says which source it wants and asks for its file.
  window_.ReturnToFirstPage();
  window_.hide();
  MainWindow again;
  again.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
  auto* selection = qobject_cast<SelectionPage*>(again.TopPage());
  ASSERT_NE(selection, nullptr);
  QString asked;
  AnswerMessageBox(&asked, QMessageBox::Ok);
  ChooseInFileDialog(QString::fromStdString(card_.Path()));
  ASSERT_TRUE(selection->OpenScan(session));
  EXPECT_TRUE(asked.startsWith(QStringLiteral("None of the listed sources is the one this scan was made of")))
      << asked.toStdString();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return qobject_cast<FileBrowserPage*>(again.TopPage()) != nullptr; }, 60000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return again.ProgressDialog() == nullptr; }, 5000));
  browser_ = qobject_cast<FileBrowserPage*>(again.TopPage());
  QAction* saveAgain = browser_->findChild<QAction*>(QStringLiteral("saveScan"));
  ASSERT_NE(saveAgain, nullptr);
  // The toolbar lays its new button out on its next event.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        QWidget* button = browser_->ToolBar()->widgetForAction(saveAgain);
        return button != nullptr && button->isVisible();
      },
      5000));
  Screenshot(&again, "session.png");

  browser_->SelectFolder(browser_->Root());
  browser_->SelectAll(false);
  CFileNode* node = FindNode(browser_->Root(), QStringLiteral("1 FAT16/") + kDeletedFiles.front());
  ASSERT_NE(node, nullptr);
  CheckFile(browser_, node);
  const QString folder = destination_.filePath(QStringLiteral("out"));
  ASSERT_TRUE(QDir().mkpath(folder));
  WhenModal<SaveResultDialog>([](SaveResultDialog* dialog) { dialog->accept(); });
  SaveInto(folder, {});
  ASSERT_TRUE(QTest::qWaitFor([&] { return !FilesBelow(folder).isEmpty(); }, 20000));
  const auto golden = GoldenHashes("fat/card_fat16.golden.tsv", 1, 3);
  EXPECT_EQ(FileHash(folder + QStringLiteral("/1 FAT16/") + kDeletedFiles.front()),
            golden.at(kDeletedFiles.front()));
}

}  // namespace
}  // namespace velmora::gui
