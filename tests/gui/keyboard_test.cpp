// The wizard by keyboard, on Qt's offscreen platform: Enter on a device row is Next, the
// usual shortcuts reach the toolbar actions and Help, Tab reaches every toolbar button; and
// Find and Search stay open with their text when nothing matches, to be tried again.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPalette>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <memory>
#include <string>

#include "app/screens/file_tree_models.h"
#include "app/screens/raw_type_ids.h"
#include "filetree/file_flags.h"
#include "filetree/file_system_node.h"
#include "filetree/my_file_properties.h"
#include "gui/file_browser_page.h"
#include "gui/find_dialog.h"
#include "gui/main_window.h"
#include "gui/search_dialog.h"
#include "gui/selection_page.h"
#include "support/memory_dev.h"

namespace velmora::gui {
namespace {

// Owns the one QApplication the widget tests share: googletest calls SetUp before the first test
// and TearDown after the last, so each fixture has to destroy its window itself.
class OffscreenApplication : public ::testing::Environment {
 public:
  void SetUp() override {
    // The platform is chosen when QApplication is constructed, so the variable has to be set
    // before that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  // QApplication keeps a reference to argc and uses argv for its whole life, so both are members
  // rather than locals of SetUp.
  int argc_ = 1;
  char name_[20] = "keyboard_test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

// Initialising this constant registers the environment before the tests are run; googletest takes
// ownership and deletes it.
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new OffscreenApplication);

TreePtr OnePhotoTree() {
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
  static_cast<CFileSystemNode*>(root.get())->RecountCheckCounters();
  return root;
}

class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This selection is kept outside the window, so without the reset one test's choice could
    // carry over into the next.
    ResetRawTypeSelection();
    window_ = std::make_unique<MainWindow>();
    window_->show();
    window_->activateWindow();
    // Shortcuts work only in the active window, so a key sent before activation could be lost; a
    // failure here skips the test body.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  }
  void TearDown() override { window_.reset(); }

  SelectionPage* Selection() const { return window_->findChild<SelectionPage*>(); }
  FileBrowserPage* OpenBrowser() {
    auto* page = new FileBrowserPage(window_.get(), OnePhotoTree(), &card_, "card.img");
    window_->PushPage(page);
    // Runs the events posted by the page change, so that the page is settled before a test sends
    // keys to it.
    QCoreApplication::processEvents();
    return page;
  }

  // Declared before window_ and so destroyed after it, since an open browser page was given a
  // pointer to this device.
  test::MemoryDev card_{2048};
  std::unique_ptr<MainWindow> window_;
};

// Enter on the list presses Next; the page's own work behind Next is taken away, so that
// only the press is counted.
TEST_F(KeyboardTest, EnterOnTheDeviceListIsNext) {
  SelectionPage* page = Selection();
  ASSERT_NE(page, nullptr);
  QObject::disconnect(page->NextButton(), nullptr, page, nullptr);
  QSignalSpy next(page->NextButton(), &QPushButton::clicked);
  page->List()->setFocus();
  // Qt has separate codes for the main Enter key and the keypad's, so one press of each is sent
  // and two clicks are expected.
  QTest::keyClick(page->List(), Qt::Key_Return);
  QTest::keyClick(page->List(), Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(next.count(), 2);
}

struct ShortcutCase {
  const char* name;
  bool browser;        // on the browser page, else on the selection page
  const char* action;  // the toolbar action's object name
  Qt::Key key;
  Qt::KeyboardModifiers modifiers;
};

// googletest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const ShortcutCase& c, std::ostream* os) { *os << c.name; }

class ShortcutTest : public KeyboardTest, public ::testing::WithParamInterface<ShortcutCase> {};

TEST_P(ShortcutTest, KeyTriggersTheAction) {
  const ShortcutCase& c = GetParam();
  WizardPage* page = c.browser ? static_cast<WizardPage*>(OpenBrowser()) : Selection();
  ASSERT_NE(page, nullptr);
  auto* action = page->findChild<QAction*>(QString::fromLatin1(c.action));
  ASSERT_NE(action, nullptr) << c.action;
  // The action's dialogs would wait for a user: only the trigger is counted.
  QObject::disconnect(action, nullptr, page, nullptr);
  QSignalSpy triggered(action, &QAction::triggered);
  // Goes to the window, not to the action, so the shortcut itself has to find its way to the
  // action.
  QTest::keyClick(window_.get(), c.key, c.modifiers);
  EXPECT_EQ(triggered.count(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ShortcutTest,
    ::testing::Values(ShortcutCase{"OpenImage", false, "openDiskImage", Qt::Key_O, Qt::ControlModifier},
                      ShortcutCase{"Refresh", false, "refresh", Qt::Key_F5, Qt::NoModifier},
                      ShortcutCase{"Find", true, "findFile", Qt::Key_F, Qt::ControlModifier},
                      ShortcutCase{"SelectAll", true, "selectAll", Qt::Key_A, Qt::ControlModifier}),
    [](const auto& info) { return std::string(info.param.name); });

class HelpKeyTest : public KeyboardTest, public ::testing::WithParamInterface<bool> {};

TEST_P(HelpKeyTest, F1PressesHelpOnTheShownPage) {
  WizardPage* page = GetParam() ? static_cast<WizardPage*>(OpenBrowser()) : Selection();
  ASSERT_NE(page, nullptr);
  QObject::disconnect(page->HelpButton(), nullptr, page, nullptr);
  QSignalSpy help(page->HelpButton(), &QPushButton::clicked);
  QTest::keyClick(window_.get(), Qt::Key_F1);
  // A button's shortcut presses it the way a click looks: the click comes a moment later.
  EXPECT_TRUE(QTest::qWaitFor([&] { return help.count() == 1; }, 2000));
}

INSTANTIATE_TEST_SUITE_P(Pages, HelpKeyTest, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Browser" : "Selection"); });

class ToolBarFocusTest : public KeyboardTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ToolBarFocusTest, TabReachesEveryToolBarButton) {
  WizardPage* page = GetParam() ? static_cast<WizardPage*>(OpenBrowser()) : Selection();
  ASSERT_NE(page, nullptr);
  for (QAction* action : page->ToolBar()->actions()) {
    QWidget* button = page->ToolBar()->widgetForAction(action);
    if (button == nullptr) continue;
    // Tests the policy bit rather than sending Tab: StrongFocus includes TabFocus and passes,
    // while ClickFocus and NoFocus fail.
    EXPECT_TRUE(button->focusPolicy() & Qt::TabFocus) << action->text().toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Pages, ToolBarFocusTest, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Browser" : "Selection"); });

// A theme switched to dark while the browser is open: the legend takes the dark colours.
TEST_F(KeyboardTest, LegendFollowsAPaletteChange) {
  FileBrowserPage* page = OpenBrowser();
  QLabel* deleted = nullptr;
  for (QLabel* label : page->findChildren<QLabel*>())
    if (label->text() == QStringLiteral("Deleted")) deleted = label;
  ASSERT_NE(deleted, nullptr);
  const QString lightSheet = deleted->styleSheet();
  const QPalette light = QApplication::palette();
  QPalette dark = light;
  dark.setColor(QPalette::Base, QColor(0x2d, 0x2d, 0x2d));
  dark.setColor(QPalette::Window, QColor(0x24, 0x24, 0x24));
  dark.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
  QApplication::setPalette(dark);
  QCoreApplication::processEvents();
  const QString darkSheet = deleted->styleSheet();
  // The palette belongs to the whole application, so it is put back before the checks, and the
  // dark sheet is read before that. No assertion that could leave the test early stands between
  // the switch and this line.
  QApplication::setPalette(light);
  EXPECT_EQ(lightSheet, QStringLiteral("color: ") + OverlayColour(1).name());
  EXPECT_NE(darkSheet, lightSheet);
  EXPECT_EQ(darkSheet, QStringLiteral("color: #ff7070"));
}

// Answers the next message box with OK, keeping its text.
void AnswerNextMessage(QString* text) {
  // A message box run with exec() has its own event loop inside the call that opens it, so the
  // caller cannot answer it afterwards. This timer ticks in that loop; it has to be started before
  // the call, and the string has to live until the box is answered.
  auto* timer = new QTimer(qApp);
  // Repeats, since early ticks may come before the box is up; those return and leave it to the
  // next one.
  timer->setInterval(20);
  QObject::connect(timer, &QTimer::timeout, [timer, text] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    // Stopped before the box is accepted, so that one call answers one box.
    timer->stop();
    timer->deleteLater();
    *text = box->text();
    box->accept();
  });
  timer->start();
}

TEST_F(KeyboardTest, FindKeepsItsTextWhenNothingMatches) {
  FileBrowserPage* page = OpenBrowser();
  page->findChild<QAction*>(QStringLiteral("findFile"))->trigger();
  auto* dialog = page->findChild<FindDialog*>();
  ASSERT_NE(dialog, nullptr);
  QTest::keyClicks(dialog->NameEdit(), QStringLiteral("IMG_9999"));
  QString message;
  AnswerNextMessage(&message);
  dialog->FindNext();
  // Set by the timer while FindNext was still running; an empty text here means that no box was
  // answered.
  EXPECT_EQ(message, QStringLiteral("No files found"));
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->NameEdit()->text(), QStringLiteral("IMG_9999"));
  // What was typed is selected, so typing again replaces it.
  EXPECT_EQ(dialog->NameEdit()->selectedText(), QStringLiteral("IMG_9999"));
}

TEST_F(KeyboardTest, SearchKeepsItsTextWhenNothingMatches) {
  FileBrowserPage* page = OpenBrowser();
  SearchDialog dialog(page);
  // Opened with show() rather than exec(), which would block here until the dialog closed; the
  // test can then call accept() on it directly, twice.
  dialog.show();
  dialog.NameEdit()->setText(QStringLiteral("*.MOV"));
  QString message;
  AnswerNextMessage(&message);
  dialog.accept();
  EXPECT_EQ(message, QStringLiteral("No files found matching your criteria."));
  EXPECT_TRUE(dialog.isVisible());
  // Rejected is 0, also the result of a dialog not yet closed, so it is the visibility check above
  // that tells the two apart.
  EXPECT_EQ(dialog.result(), QDialog::Rejected) << "not closed either way";
  EXPECT_EQ(dialog.NameEdit()->text(), QStringLiteral("*.MOV"));
  dialog.NameEdit()->setText(QStringLiteral("*.JPG"));
  // The pattern now matches IMG_0001.JPG, so no message is expected and no answer is prepared for
  // one.
  dialog.accept();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

}  // namespace
}  // namespace velmora::gui
