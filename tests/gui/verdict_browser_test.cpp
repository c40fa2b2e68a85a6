// The browser over the verdict card (tools/make_verdict_card.sh, made when the test runs) on
// a real display: the content checks run after the page is up and their verdicts arrive in
// the list; the overwritten picture is hidden until "Hide overwritten" is switched off; Select
// All leaves it out and says so. Writes browser-verdicts.png into the build folder.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QSortFilterProxyModel>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/scan_and_build_flow.h"
#include "app/screens/device_inventory.h"
#include "app/screens/file_list_filter.h"
#include "app/screens/file_tree_models.h"
#include "app/screens/raw_type_ids.h"
#include "app/screens/wizard_scan_options.h"
#include "gui/file_browser_page.h"
#include "gui/main_window.h"
#include "scan/scan_context.h"
#include "scan/scan_options.h"

namespace velmora::gui {
namespace {

// Ties the one QApplication to the run of the tests: it is built before the first test makes a
// widget and destroyed in TearDown, not during static destruction, when Qt's own globals may
// already be going away.
class QtApplication : public ::testing::Environment {
 public:
  void SetUp() override {
    // Set before the application exists, so paths looked up during start-up already point to Qt's
    // test locations instead of the user's.
    QStandardPaths::setTestModeEnabled(true);
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  // QApplication keeps references to argc and argv, so both are members declared before app_ and
  // outlive it.
  int argc_ = 1;
  char name_[24] = "verdict_browser_test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

// The initializer runs the registration before main; gtest then owns the environment, so nothing
// here deletes it.
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtApplication);

// Looks at direct children only and compares names exactly, case included. A null folder gives
// null, so a failed lookup can be passed straight in.
CFileNode* Child(CFileNode* folder, const QString& name) {
  for (CFileNode* c = folder ? folder->firstChild : nullptr; c != nullptr; c = c->nextSibling) {
    if (QString::fromUtf16(c->GetProperties()->GetName()) == name) return c;
  }
  return nullptr;
}

// The names the file list shows, through its filter.
QStringList Shown(FileBrowserPage* page) {
  QStringList names;
  // This is the model the view uses, with hidden rows already gone; page->FilesModel() still has
  // them, and the test relies on that difference.
  QAbstractItemModel* model = page->FileView()->model();
  for (int row = 0; row < model->rowCount(); ++row) names << model->index(row, COLUMN_NAME).data().toString();
  return names;
}

TEST(VerdictBrowserTest, VerdictsArriveAndOverwrittenFilesStayOutOfSelectAll) {
  QTemporaryDir work;
  ASSERT_TRUE(work.isValid());
  // The quotes keep a temporary path with spaces in one piece. The script's output is dropped, so
  // only its exit status tells of a failure.
  const std::string make = std::string(VELMORA_SOURCE_DIR "/tools/make_verdict_card.sh ") + "'" +
                           work.path().toStdString() + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0) << "tools/make_verdict_card.sh failed";
  const std::string path = work.path().toStdString() + "/verdict_card.img";
  ResetRawTypeSelection();
  std::string reason;
  std::unique_ptr<ImageSource> image = OpenImageSource(path, &reason);
  ASSERT_TRUE(image) << reason;
  ScanAndBuildRequest request;
  request.device = image->source.device.get();
  request.volumes = image->volumes;
  request.checkContentLater = true;  // as the wizard's scan leaves them
  ScanContext context(WizardScanOptions());
  ScanAndBuildResult result = BuildRootFileNode(context, request, MakeScanControllers(context), nullptr);
  ASSERT_TRUE(result.root);
  CFileNode* volume = result.root->firstChild;
  ASSERT_NE(volume, nullptr);
  CFileNode* dcim = Child(volume, QStringLiteral("DCIM"));
  ASSERT_NE(dcim, nullptr);
  // The tree alone judged the overwritten picture; the content checks are still to come.
  CFileNode* photo = Child(volume, QStringLiteral("PHOTO.JPG"));
  ASSERT_NE(photo, nullptr);
  EXPECT_EQ(photo->verdict, nullptr);

  MainWindow window;
  // The page takes over the tree, yet volume, dcim and photo still point into it and are used
  // below. The device stays owned by image, which is declared before window and so destroyed after
  // it.
  auto* page = new FileBrowserPage(&window, std::move(result.root), request.device, path);
  window.PushPage(page);
  window.resize(1100, 700);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_NE(page->Verdicts(), nullptr);
  // Waits with the event loop running, so verdicts can be delivered; it ends as soon as Done() is
  // true, or fails after 30 seconds.
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->Verdicts()->Done(); }, 30000));
  ASSERT_NE(photo->verdict, nullptr);
  EXPECT_EQ(photo->verdict->verdict, FileVerdict::Intact) << photo->verdict->reason;
  page->SelectFolder(volume);
  // The model may change folders after SelectFolder returns; rows read earlier could belong to the
  // previous folder.
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->FilesModel()->Folder() == volume; }, 5000));
  FileListModel* model = page->FilesModel();
  const int row = model->RowOf(photo);
  ASSERT_GE(row, 0);
  EXPECT_EQ(model->index(row, COLUMN_VERDICT).data().toString(), QStringLiteral("Intact"));

  page->SelectFolder(dcim);
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->FilesModel()->Folder() == dcim; }, 5000));
  // Must be read before the trigger below, while the filter is still on.
  const QStringList hidden = Shown(page);
  auto* hide = page->findChild<QAction*>(QStringLiteral("hideOverwritten"));
  ASSERT_NE(hide, nullptr);
  EXPECT_TRUE(hide->isChecked());
  hide->trigger();
  const QStringList all = Shown(page);
  QStringList overwritten;
  for (int r = 0; r < page->FilesModel()->rowCount(); ++r) {
    // Goes through the unfiltered model and compares the role's key, not the text shown in the
    // cell.
    if (page->FilesModel()->index(r, COLUMN_VERDICT).data(VERDICT_ROLE).toString() ==
        QLatin1String("overwritten"))
      overwritten << page->FilesModel()->index(r, COLUMN_NAME).data().toString();
  }
  ASSERT_EQ(overwritten.size(), 1) << all.join(QLatin1Char(' ')).toStdString();
  EXPECT_TRUE(all.contains(overwritten.front()));
  EXPECT_FALSE(hidden.contains(overwritten.front()));
  // Three names before the switch must become four after it, so the filter hid one file and no
  // more.
  EXPECT_EQ(hidden.size() + 1, all.size());

  page->SelectFolder(page->Root());
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->FilesModel()->Folder() == page->Root(); }, 5000));
  // The filter is off by now, so it is the selection itself that leaves the file out.
  page->SelectAll(true);
  EXPECT_EQ(page->LeftOutNote(),
            QStringLiteral("1 overwritten file was left out; check it to save it anyway."));
  page->SelectFolder(volume);
  QTest::qWait(100);
  page->FileView()->resizeColumnToContents(COLUMN_NAME);
  const QString shot = QStringLiteral(VELMORA_BINARY_DIR "/browser-verdicts.png");
  EXPECT_TRUE(window.grab().save(shot)) << shot.toStdString();
}

}  // namespace
}  // namespace velmora::gui
