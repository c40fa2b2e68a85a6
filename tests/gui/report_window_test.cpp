// The crash reporter's window under a real X display (xvfb-run): its screenshot goes to the
// build folder as report.png; the contents window leaves files out of the archive; sending with
// nothing chosen, without a dump, without a state folder, with an archive that cannot be written and through
// a failing mail program each says so and nothing crashes.
#include "gui/report_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/screens/report_settings.h"
#include "app/screens/ui_text.h"
#include "cli/temp_dir.h"
#include "gui/report_contents_dialog.h"

namespace velmora::gui {
namespace {

class QtApplication : public ::testing::Environment {
 public:
  void SetUp() override {
    // The language choice goes to a settings file of the test's own, not the user's.
    QStandardPaths::setTestModeEnabled(true);
    // Qt's own file dialog, the same on every desktop, so the test can fill it in.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[16] = "report_test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtApplication);

// Runs `handle` on the next modal widget of type D once it shows (it runs its own event loop).
template <typename D>
void WhenModal(std::function<void(D*)> handle) {
  auto* timer = new QTimer(qApp);
  timer->setInterval(20);
  QObject::connect(timer, &QTimer::timeout, [timer, handle] {
    auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget());
    if (dialog == nullptr || !dialog->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    handle(dialog);
  });
  timer->start();
}

// Presses Send and returns the text of the message box it shows ("" when none shows).
QString SendAndReadTheBox(ReportWindow& window, bool expectBox) {
  QString text;
  if (expectBox) {
    WhenModal<QMessageBox>([&text](QMessageBox* box) {
      text = box->text();
      box->accept();
    });
  }
  QTest::mouseClick(window.SendButton(), Qt::LeftButton);
  return text;
}

QString T(UiText id) { return QString::fromStdString(Text(id)); }

struct Fixture {
  test::TempDir folder{"report-window"};
  std::optional<ReportMail> mailed;
  bool mailerAccepts = true;
  std::string address = "crash-reports@velmora.example";

  void Write(const char* name, const std::string& contents) {
    std::ofstream(folder.Path() / name) << contents;
  }
  ReportWindowSetup Setup() {
    return {folder.Path().string(), "velmora-gui",
            [this](const ReportMail& mail) {
              mailed = mail;
              return mailerAccepts;
            },
            address};
  }
};

TEST(ReportWindow, ChosenFilesGoIntoTheArchiveOfTheMail) {
  Fixture f;
  f.Write("ostrellog.log", "worker line\n");
  f.Write("ostreldump0.dmp", "backtrace:\nvelmora-gui(CrashOnPurpose+0x1a)\n");
  ReportWindow window(f.Setup());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_FALSE(window.Notice()->isVisible());
  window.Description()->setPlainText(QStringLiteral("I pressed Next on a card image."));
  EXPECT_TRUE(window.grab().save(QStringLiteral(VELMORA_BINARY_DIR "/report.png")));

  // The contents window lists both files; the log is left out.
  int rows = 0;
  WhenModal<ReportContentsDialog>([&rows](ReportContentsDialog* contents) {
    rows = contents->List()->topLevelItemCount();
    contents->List()->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    contents->accept();
  });
  window.ShowContents();
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(SendAndReadTheBox(window, false), QString());
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(window.result(), QDialog::Accepted);
  ASSERT_TRUE(f.mailed.has_value());
  EXPECT_EQ(f.mailed->body, "I pressed Next on a card image.");
  EXPECT_EQ(f.mailed->subject, "Error report for Velmora Card Recovery");
  const std::string archive = (f.folder.Path() / "velmora-gui.zip").string();
  EXPECT_EQ(f.mailed->attachment, archive);
  EXPECT_EQ(std::system(("unzip -tq '" + archive + "' >/dev/null").c_str()), 0);
  const std::string onlyTheDump = "test \"$(unzip -Z1 '" + archive + "')\" = ostreldump0.dmp";
  EXPECT_EQ(std::system(onlyTheDump.c_str()), 0);
}

TEST(ReportWindow, NothingChosenSaysSoAndStays) {
  Fixture f;
  ReportWindow window(f.Setup());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(window.Notice()->text(), T(UiText::ReportNoFiles));
  EXPECT_EQ(SendAndReadTheBox(window, true), T(UiText::ReportNothingChosen));
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(f.mailed.has_value());
}

TEST(ReportWindow, MissingDumpIsNamedAndTheLogIsSent) {
  Fixture f;
  f.Write("ostrellog.log", "worker line\n");
  ReportWindow window(f.Setup());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_TRUE(window.Notice()->isVisible());
  EXPECT_EQ(window.Notice()->text(), T(UiText::ReportNoDump));
  EXPECT_EQ(SendAndReadTheBox(window, false), QString());
  ASSERT_TRUE(f.mailed.has_value());
  EXPECT_FALSE(f.mailed->attachment.empty());
}

TEST(ReportWindow, ArchiveThatCannotBeWrittenSaysSoAndStays) {
  Fixture f;
  f.Write("ostrellog.log", "worker line\n");
  // A folder full of files where the archive should go cannot be replaced, even by root.
  std::filesystem::create_directories(f.folder.Path() / "velmora-gui.zip" / "in-the-way");
  ReportWindow window(f.Setup());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QString archive = QString::fromStdString((f.folder.Path() / "velmora-gui.zip").string());
  EXPECT_EQ(SendAndReadTheBox(window, true), T(UiText::ReportArchiveFailed).arg(archive));
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(f.mailed.has_value());
}

TEST(ReportWindow, NoStateFolderSaysSoAndSendsTheDescriptionAlone) {
  Fixture f;
  ReportWindowSetup setup = f.Setup();
  setup.folder.clear();
  ReportWindow window(setup);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(window.Notice()->text(), T(UiText::ReportNoStateFolder));
  EXPECT_EQ(SendAndReadTheBox(window, true), T(UiText::ReportNothingChosen));
  window.Description()->setPlainText(QStringLiteral("It stopped while scanning."));
  EXPECT_EQ(SendAndReadTheBox(window, false), QString());
  ASSERT_TRUE(f.mailed.has_value());
  EXPECT_EQ(f.mailed->attachment, "");
}

TEST(ReportWindow, MailThatCannotBeHandedOverNamesTheArchive) {
  Fixture f;
  f.Write("ostreldump0.dmp", "backtrace\n");
  f.mailerAccepts = false;
  ReportWindow window(f.Setup());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QString text = SendAndReadTheBox(window, true);
  const QString archive = QString::fromStdString((f.folder.Path() / "velmora-gui.zip").string());
  EXPECT_EQ(text, T(UiText::ReportNotSent).arg(archive, QStringLiteral("crash-reports@velmora.example")));
  EXPECT_FALSE(window.isVisible());
}

// No address is set (the default): nothing is mailed; the archive is saved where the user
// chooses, and its path is on the clipboard and in the message.
TEST(ReportWindow, NoAddressOffersToSaveTheArchiveAndCopiesItsPath) {
  Fixture f;
  f.address.clear();
  f.Write("ostreldump0.dmp", "backtrace\n");
  ReportWindow window(f.Setup());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(window.SendButton()->text(), T(UiText::ReportSave));
  const QString target = QString::fromStdString((f.folder.Path() / "saved-report.zip").string());
  WhenModal<QFileDialog>([target](QFileDialog* dialog) {
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setText(target);
    static_cast<QDialog*>(dialog)->accept();
  });
  const QString text = SendAndReadTheBox(window, true);
  EXPECT_FALSE(f.mailed.has_value());
  EXPECT_EQ(text, T(UiText::ReportSaved).arg(target));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), target);
  EXPECT_TRUE(std::filesystem::exists(target.toStdString()));
  EXPECT_FALSE(window.isVisible());
}

TEST(ReportWindow, OffersToStartTheWizardAgain) {
  Fixture f;
  ReportWindow window(f.Setup());
  ASSERT_NE(window.StartAgainBox(), nullptr);
  EXPECT_TRUE(window.StartAgainBox()->isChecked());
  EXPECT_EQ(window.StartAgainBox()->text(), T(UiText::ReportStartAgain));
}

TEST(ReportSettings, NoAddressUnlessOneIsSet) {
  test::TempDir dir("report-settings");
  QSettings settings(QString::fromStdString((dir.Path() / "profile.ini").string()), QSettings::IniFormat);
  EXPECT_EQ(ReadSupportAddress(settings), "");
  settings.setValue(QStringLiteral("SupportEmail"), QStringLiteral(" support@example.org "));
  EXPECT_EQ(ReadSupportAddress(settings), "support@example.org");
}

TEST(ReportWindow, DontSendSendsNothing) {
  Fixture f;
  f.Write("ostreldump0.dmp", "backtrace\n");
  ReportWindow window(f.Setup());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QTest::mouseClick(window.DontSendButton(), Qt::LeftButton);
  EXPECT_EQ(window.result(), QDialog::Rejected);
  EXPECT_FALSE(f.mailed.has_value());
  EXPECT_FALSE(std::filesystem::exists(f.folder.Path() / "velmora-gui.zip"));
}

}  // namespace
}  // namespace velmora::gui
