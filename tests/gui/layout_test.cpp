// The wizard on a laptop at twice the scale, on Qt's offscreen platform: a screen of 1600 by
// 1000 pixels at QT_SCALE_FACTOR=2 leaves 800 by 500 logical pixels. No window may be larger
// than that, and the buttons that move on (Next, Back, OK) must lie inside their window.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>

#include "app/fake_destination_volume.h"
#include "app/screens/file_tree_models.h"
#include "app/screens/raw_type_ids.h"
#include "filetree/file_flags.h"
#include "filetree/file_system_node.h"
#include "filetree/my_file_properties.h"
#include "gui/file_browser_page.h"
#include "gui/main_window.h"
#include "gui/save_dialog.h"
#include "gui/selection_page.h"
#include "gui/settings_dialog.h"
#include "support/memory_dev.h"

// Failures print Qt texts and sizes readably.
inline void PrintTo(const QSize& size, std::ostream* out) { *out << size.width() << "x" << size.height(); }

namespace velmora::gui {
namespace {

constexpr int SCREEN_WIDTH = 1600;
constexpr int SCREEN_HEIGHT = 1000;

class ScaledOffscreenApplication : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // The offscreen platform takes its screens from a JSON file.
    const QString config = dir_.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("{\"screens\": [{\"name\": \"laptop\", \"x\": 0, \"y\": 0, \"width\": %1, "
                              "\"height\": %2, \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}")
                   .arg(SCREEN_WIDTH)
                   .arg(SCREEN_HEIGHT)
                   .toUtf8());
    file.close();
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toUtf8());
    qputenv("QT_SCALE_FACTOR", "2");
    QStandardPaths::setTestModeEnabled(true);
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  QTemporaryDir dir_;
  int argc_ = 1;
  char name_[20] = "layout_test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

const auto* const kQt = ::testing::AddGlobalTestEnvironment(new ScaledOffscreenApplication);

TreePtr PhotoTree() {
  TreePtr root(new CFileSystemNode());
  root->SetProperties(new CMyFileProperties(u"Root", ATTR_DIRECTORY));
  auto* volume = new CFileSystemNode();
  volume->SetProperties(new CMyFileProperties(u"Card", ATTR_DIRECTORY));
  root->AppendChild(volume);
  auto* photo = new CFileNode();
  auto* p = new CMyFileProperties(u"IMG_0001.JPG", ATTR_ARCHIVE);
  p->SetSize(4096);
  photo->SetProperties(p);
  volume->AppendChild(photo);
  static_cast<CFileSystemNode*>(root.get())->ApplyCheckState(volume, false, CHECK_FULL);
  static_cast<CFileSystemNode*>(root.get())->RecountCheckCounters();
  return root;
}

QSize Available() { return QGuiApplication::primaryScreen()->availableGeometry().size(); }

// `window` fits the screen, and `button` is shown whole inside it.
void ExpectFits(QWidget* window, QWidget* button) {
  SCOPED_TRACE(window->objectName().toStdString());
  EXPECT_LE(window->frameGeometry().width(), Available().width()) << window->frameGeometry().width();
  EXPECT_LE(window->frameGeometry().height(), Available().height()) << window->frameGeometry().height();
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(button->isVisible());
  const QRect inWindow(button->mapTo(window, QPoint(0, 0)), button->size());
  EXPECT_TRUE(window->rect().contains(inWindow))
      << inWindow.y() << ".." << inWindow.bottom() << " of " << window->height();
  // And on the screen: a window placed at the top left must not push it below the bottom.
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const QPoint topLeft = window->frameGeometry().topLeft();
  const QRect onScreen(inWindow.translated(window->geometry().topLeft() - topLeft));
  EXPECT_TRUE(screen.contains(onScreen))
      << onScreen.y() << ".." << onScreen.bottom() << " of " << screen.height();
}

class LayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRawTypeSelection();
    window_ = std::make_unique<MainWindow>();
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }
  void TearDown() override { window_.reset(); }

  test::MemoryDev card_{2048};
  std::unique_ptr<MainWindow> window_;
};

TEST_F(LayoutTest, TheScreenIsTheScaledLaptop) {
  EXPECT_EQ(QGuiApplication::primaryScreen()->geometry().size(), QSize(SCREEN_WIDTH / 2, SCREEN_HEIGHT / 2));
}

TEST_F(LayoutTest, SelectionPageFitsWithItsButtons) {
  auto* page = window_->findChild<SelectionPage*>();
  ASSERT_NE(page, nullptr);
  ExpectFits(window_.get(), page->NextButton());
  ExpectFits(window_.get(), page->BackButton());
}

// An image with a long file name: the device column is as wide as the name.
TEST_F(LayoutTest, DeviceColumnsFitTheirTexts) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("copy of the holiday card from the camera bag.img"));
  QFile image(path);
  ASSERT_TRUE(image.open(QIODevice::WriteOnly));
  ASSERT_TRUE(image.resize(1 << 20));
  image.close();
  auto* page = window_->findChild<SelectionPage*>();
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(page->AddImage(path));
  QTreeView* list = page->List();
  for (int c = 0; c < 2; ++c) {
    EXPECT_GE(list->header()->sectionSize(c), static_cast<QAbstractItemView*>(list)->sizeHintForColumn(c))
        << "column " << c;
  }
}

TEST_F(LayoutTest, BrowserPageFitsWithItsButtons) {
  auto* page = new FileBrowserPage(window_.get(), PhotoTree(), &card_, "card.img");
  window_->PushPage(page);
  QCoreApplication::processEvents();
  ExpectFits(window_.get(), page->NextButton());
  ExpectFits(window_.get(), page->BackButton());
  // The summary line and the legend are whole, not cut at the window's edge.
  const QList<QLabel*> labels = page->findChildren<QLabel*>();
  for (QLabel* label : labels) {
    if (!label->isVisible() || label->text().isEmpty() || label->wordWrap()) continue;
    EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
    const QRect inWindow(label->mapTo(window_.get(), QPoint(0, 0)), label->size());
    EXPECT_TRUE(window_->rect().contains(inWindow)) << label->text().toStdString();
  }
}

// A folder of files listed in no order, with a long name and a long date column heading.
TreePtr UnsortedFolderTree() {
  TreePtr root(new CFileSystemNode());
  root->SetProperties(new CMyFileProperties(u"Root", ATTR_DIRECTORY));
  auto* volume = new CFileSystemNode();
  volume->SetProperties(new CMyFileProperties(u"Card", ATTR_DIRECTORY));
  root->AppendChild(volume);
  for (const char16_t* name : {u"IMG_0300.JPG", u"IMG_0010.JPG",
                               u"Urlaub \u00D6sterreich mit der ganzen Familie.JPG", u"IMG_0200.JPG"}) {
    auto* file = new CFileNode();
    auto* p = new CMyFileProperties(name, ATTR_ARCHIVE);
    p->SetSize(4096);
    file->SetProperties(p);
    volume->AppendChild(file);
  }
  static_cast<CFileSystemNode*>(root.get())->RecountCheckCounters();
  return root;
}

TEST_F(LayoutTest, BrowserListsByNameInColumnsThatFit) {
  auto* page = new FileBrowserPage(window_.get(), UnsortedFolderTree(), &card_, "card.img");
  window_->PushPage(page);
  QCoreApplication::processEvents();
  QTreeView* folders = page->FolderView();
  folders->setCurrentIndex(folders->model()->index(0, 0, folders->model()->index(0, 0)));
  QCoreApplication::processEvents();
  QTreeView* list = page->FileView();
  ASSERT_NE(list->model(), nullptr);
  ASSERT_EQ(list->model()->rowCount(), 4);
  QStringList names;
  for (int r = 0; r < 4; ++r) names << list->model()->index(r, COLUMN_NAME).data().toString();
  EXPECT_EQ(names, (QStringList{"IMG_0010.JPG", "IMG_0200.JPG", "IMG_0300.JPG",
                                QString::fromUtf16(u"Urlaub \u00D6sterreich mit der ganzen Familie.JPG")}))
      << names.join(QStringLiteral(", ")).toStdString();
  EXPECT_EQ(list->header()->sortIndicatorSection(), COLUMN_NAME);
  // Every column but the last, which takes what room is left, is as wide as its heading and
  // its widest cell.
  const int columns = list->model()->columnCount();
  for (int c = 0; c + 1 < columns; ++c) {
    EXPECT_GE(list->header()->sectionSize(c), list->header()->sectionSizeHint(c)) << "column " << c;
    EXPECT_GE(list->header()->sectionSize(c), static_cast<QAbstractItemView*>(list)->sizeHintForColumn(c))
        << "column " << c;
  }
}

// The dialog's own OK (or its first button) is inside it.
QWidget* FirstButton(QDialog& dialog) {
  auto* box = dialog.findChild<QDialogButtonBox*>();
  if (box == nullptr || box->buttons().isEmpty()) return nullptr;
  return box->buttons().front();
}

TEST_F(LayoutTest, SettingsDialogFits) {
  SettingsDialog dialog(window_.get());
  dialog.setObjectName(QStringLiteral("settings"));
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  ExpectFits(&dialog, FirstButton(dialog));
}

TEST_F(LayoutTest, SaveDialogFits) {
  TreePtr tree = PhotoTree();
  test::FakeDestinationVolume volume;
  SaveSource source{&card_, "card.img", &volume};
  SaveDialog dialog(window_.get(), tree.get(), source);
  dialog.setObjectName(QStringLiteral("save"));
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  ExpectFits(&dialog, FirstButton(dialog));
}

}  // namespace
}  // namespace velmora::gui
