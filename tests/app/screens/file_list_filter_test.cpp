// The file list's state and verdict columns, its filters and Select All with overwritten files
// left out, on a small made-up volume: live, deleted, carved, guessed and overwritten files.
#include "app/screens/file_list_filter.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPalette>
#include <QSignalSpy>
#include <memory>
#include <string>

#include "app/screens/browser_checks.h"
#include "app/screens/file_tree_models.h"
#include "app/screens/ui_text.h"
#include "filetree/file_flags.h"
#include "filetree/file_system_node.h"
#include "filetree/my_file_properties.h"
#include "qt_test_environment.h"

namespace velmora {
namespace {

// One entry of the table that SetUp turns into files of DCIM. The state is a set of FILE_STATE_
// bits, so one row can be deleted and guessed at once; 0 stands for a live file.
struct Row {
  const char16_t* name;
  uint8_t state;
  FileVerdict verdict;  // Unchecked rows get no verdict at all
};

// DCIM holds the rows; OTHER holds one overwritten photo below a second folder.
class FileListFilterTest : public ::testing::Test {
 protected:
  // Builds the tree from the top down, then counts, then creates the checks, so BrowserChecks
  // starts on a finished tree. It runs anew for each test, which lets tests change verdicts and
  // check marks freely.
  void SetUp() override {
    root_.reset(new CFileSystemNode());
    root_->SetProperties(new CMyFileProperties(u"Root", ATTR_DIRECTORY));
    dcim_ = Add(root_.get(), u"DCIM", ATTR_DIRECTORY, 0);
    const Row rows[] = {
        {u"LIVE.JPG", 0, FileVerdict::Intact},
        {u"GONE.JPG", FILE_STATE_DELETED, FileVerdict::Overwritten},
        {u"_OLD.JPG", FILE_STATE_DELETED | FILE_STATE_GUESSED_NAME, FileVerdict::Damaged},
        {u"CLIP.MP4", FILE_STATE_DELETED, FileVerdict::Unchecked},
        {u"f0001.pdf", FILE_STATE_RAW, FileVerdict::Intact},
        {u"NOTE#2.TXT", FILE_STATE_DELETED | FILE_STATE_GUESSED_LOCATION, FileVerdict::Unchecked},
    };
    for (const Row& row : rows) {
      CFileNode* node = Add(dcim_, row.name, ATTR_ARCHIVE, row.state);
      // An unchecked row keeps its null verdict pointer instead of a VerdictResult saying
      // Unchecked, so the tests also cover code that must cope with a file without a verdict.
      if (row.verdict != FileVerdict::Unchecked)
        node->verdict =
            std::make_unique<VerdictResult>(VerdictResult{row.verdict, "reason of " + Name(node)});
    }
    // This file lies outside DCIM, so a model over dcim_ has no row for it while a walk from the
    // root reaches it. Several tests rely on that difference.
    other_ = Add(root_.get(), u"OTHER", ATTR_DIRECTORY, 0);
    CFileNode* buried = Add(other_, u"OLD.JPG", ATTR_ARCHIVE, FILE_STATE_DELETED);
    buried->verdict = std::make_unique<VerdictResult>(VerdictResult{FileVerdict::Overwritten, "taken"});
    // Must follow the last Add, so that the counters cover both folders and all seven files.
    root_->RecountCheckCounters();
    checks_ = std::make_unique<BrowserChecks>(root_.get());
  }

  static std::string Name(CFileNode* node) {
    const QString name = QString::fromUtf16(node->GetProperties()->GetName());
    return name.toStdString();
  }

  // Creates a node, fills in its properties and links it under the folder. The returned pointer is
  // only borrowed: the tree hangs from root_, which frees it. Each entry gets 1000 bytes, the size
  // the thumbnail caption test expects to read.
  static CFileNode* Add(CFileNode* folder, const char16_t* name, uint16_t attributes, uint8_t state) {
    auto* node = new CFileNode();
    auto* p = new CMyFileProperties(name, attributes);
    p->SetSize(1000);
    p->SetState(state);
    node->SetProperties(p);
    folder->AppendChild(node);
    return node;
  }

  // Looks only at the direct children of the two folders and gives null for an unknown name. The
  // callers pass the result straight on, so a name used in a test has to exist in SetUp.
  CFileNode* Find(const char16_t* name) const {
    for (CFileNode* folder : {dcim_, other_}) {
      for (CFileNode* c = folder->firstChild; c != nullptr; c = c->nextSibling) {
        // The view makes this a comparison of the text; two bare pointers would compare addresses.
        if (std::u16string_view(c->GetProperties()->GetName()) == name) return c;
      }
    }
    return nullptr;
  }

  // The names the filtered list shows, in model order.
  QStringList Shown(const FileListFilter& filter) {
    // The proxy refers to the model without owning it, so the model is declared first and
    // destroyed last.
    FileListModel model(dcim_, checks_.get());
    FileFilterProxy proxy;
    proxy.setSourceModel(&model);
    proxy.SetFilter(filter);
    QStringList names;
    for (int row = 0; row < proxy.rowCount(); ++row) names << proxy.index(row, COLUMN_NAME).data().toString();
    // Sorting makes the expected lists independent of the model's row order. It goes by character
    // code: capitals first, then the underscore (0x5F), then small letters, which is why _OLD.JPG
    // stands before f0001.pdf.
    names.sort();
    return names;
  }

  // Declared before checks_, so that the checks are destroyed while the tree they were given still
  // exists. dcim_ and other_ point into this tree and own nothing.
  std::unique_ptr<CFileSystemNode, TreeDeleter> root_;
  CFileNode* dcim_ = nullptr;
  CFileNode* other_ = nullptr;
  std::unique_ptr<BrowserChecks> checks_;
};

TEST_F(FileListFilterTest, StateColumnNamesWhatTheFileSystemSays) {
  FileListModel model(dcim_, checks_.get());
  // Finds the row through RowOf, because the model need not list the files in the order of the
  // table in SetUp.
  auto state = [&](const char16_t* name) {
    return model.index(model.RowOf(Find(name)), COLUMN_STATE).data().toString();
  };
  EXPECT_EQ(state(u"LIVE.JPG"), QStringLiteral("Live"));
  EXPECT_EQ(state(u"GONE.JPG"), QStringLiteral("Deleted"));
  // A guessed first letter is what every FAT deletion costs: still just deleted.
  EXPECT_EQ(state(u"_OLD.JPG"), QStringLiteral("Deleted"));
  EXPECT_EQ(state(u"f0001.pdf"), QStringLiteral("Found"));
  // This file carries both the deleted and the guessed location bit; the guessed location wins
  // over "Deleted".
  EXPECT_EQ(state(u"NOTE#2.TXT"), QStringLiteral("Guessed"));
  EXPECT_EQ(model.index(model.RowOf(Find(u"NOTE#2.TXT")), COLUMN_NAME).data(STATE_ROLE).toInt(),
            static_cast<int>(FileStateKind::Guessed));
  EXPECT_EQ(model.headerData(COLUMN_STATE, Qt::Horizontal, Qt::DisplayRole).toString(),
            QStringLiteral("State"));
  EXPECT_EQ(model.headerData(COLUMN_VERDICT, Qt::Horizontal, Qt::DisplayRole).toString(),
            QStringLiteral("Verdict"));
}

TEST_F(FileListFilterTest, VerdictColumnShowsWordBadgeAndReason) {
  FileListModel model(dcim_, checks_.get());
  const QModelIndex gone = model.index(model.RowOf(Find(u"GONE.JPG")), COLUMN_VERDICT);
  EXPECT_EQ(gone.data().toString(), QStringLiteral("Overwritten"));
  EXPECT_EQ(gone.data(Qt::ToolTipRole).toString(), QStringLiteral("reason of GONE.JPG"));
  // QIcon has no equality operator. Equal cache keys show that both are copies of the same icon,
  // so VerdictIcon has to hand out a kept icon and not draw a new one per call.
  EXPECT_EQ(gone.data(Qt::DecorationRole).value<QIcon>().cacheKey(),
            VerdictIcon(FileVerdict::Overwritten).cacheKey());
  const QModelIndex clip = model.index(model.RowOf(Find(u"CLIP.MP4")), COLUMN_VERDICT);
  EXPECT_EQ(clip.data().toString(), QStringLiteral("Unchecked"));
  // Without a verdict there is no reason to show, and the model answers with an invalid QVariant,
  // not an empty string.
  EXPECT_FALSE(clip.data(Qt::ToolTipRole).isValid());
  // While the checks run, a file without a verdict says so instead of "Unchecked".
  model.SetVerdictsPending(true);
  EXPECT_EQ(clip.data().toString(), QStringLiteral("Checking…"));
  EXPECT_EQ(gone.data().toString(), QStringLiteral("Overwritten"));
  // The name column keeps its own tool tip and marker.
  EXPECT_NE(model.index(gone.row(), COLUMN_NAME).data(Qt::DecorationRole).value<QIcon>().cacheKey(),
            VerdictIcon(FileVerdict::Overwritten).cacheKey());
}

TEST_F(FileListFilterTest, BadgesDifferPerVerdictAndPerTheme) {
  // The palette belongs to the whole application, so it is kept here and put back below; otherwise
  // later tests would run with the dark one.
  const QPalette saved = QGuiApplication::palette();
  const qint64 light = VerdictIcon(FileVerdict::Intact).cacheKey();
  EXPECT_NE(light, VerdictIcon(FileVerdict::Damaged).cacheKey());
  EXPECT_NE(VerdictIcon(FileVerdict::Overwritten).cacheKey(), VerdictIcon(FileVerdict::Unchecked).cacheKey());
  QPalette dark = saved;
  // Only the Base colour changes, so the choice of badge has to react to that role alone.
  dark.setColor(QPalette::Base, QColor(0x2d, 0x2d, 0x2d));
  QGuiApplication::setPalette(dark);
  EXPECT_NE(VerdictIcon(FileVerdict::Intact).cacheKey(), light);
  QGuiApplication::setPalette(saved);
  // The same key as at the start means that the light badge was kept through the change of theme;
  // a newly drawn icon would have a new key.
  EXPECT_EQ(VerdictIcon(FileVerdict::Intact).cacheKey(), light);
}

struct FilterCase {
  // Also becomes the suffix of the test's name, where GoogleTest accepts no spaces or punctuation.
  const char* name;
  FileListFilter filter;
  QStringList shown;
};

// GoogleTest finds this by argument lookup and prints the case's name in messages in place of a
// dump of the struct's bytes.
void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

class FileListFilterCaseTest : public FileListFilterTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(FileListFilterCaseTest, ShowsWhatTheFilterLets) {
  EXPECT_EQ(Shown(GetParam().filter), GetParam().shown);
}

// The filter's values are, in order: hide overwritten files, show deleted files only, and the
// kind. The default equals true, false, Any. "Deleted only" drops just LIVE.JPG: the carved
// f0001.pdf stays, since anything not live counts. DeletedPictures switches the first value off,
// so GONE.JPG appears there but not under Pictures.
INSTANTIATE_TEST_SUITE_P(
    Filters, FileListFilterCaseTest,
    ::testing::Values(
        FilterCase{"DefaultHidesOverwritten",
                   FileListFilter{},
                   {"CLIP.MP4", "LIVE.JPG", "NOTE#2.TXT", "_OLD.JPG", "f0001.pdf"}},
        FilterCase{"Everything",
                   FileListFilter{false, false, FileKind::Any},
                   {"CLIP.MP4", "GONE.JPG", "LIVE.JPG", "NOTE#2.TXT", "_OLD.JPG", "f0001.pdf"}},
        FilterCase{"DeletedOnly",
                   FileListFilter{false, true, FileKind::Any},
                   {"CLIP.MP4", "GONE.JPG", "NOTE#2.TXT", "_OLD.JPG", "f0001.pdf"}},
        FilterCase{"Pictures", FileListFilter{true, false, FileKind::Pictures}, {"LIVE.JPG", "_OLD.JPG"}},
        FilterCase{"Videos", FileListFilter{true, false, FileKind::Videos}, {"CLIP.MP4"}},
        FilterCase{
            "Documents", FileListFilter{true, false, FileKind::Documents}, {"NOTE#2.TXT", "f0001.pdf"}},
        FilterCase{
            "DeletedPictures", FileListFilter{false, true, FileKind::Pictures}, {"GONE.JPG", "_OLD.JPG"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileListFilterTest, FoldersPassEveryFilter) {
  FileListModel model(root_.get(), checks_.get());
  FileFilterProxy proxy;
  proxy.setSourceModel(&model);
  // The strictest mix: both folders are live and neither is a video, so they can pass only because
  // they are folders.
  proxy.SetFilter(FileListFilter{true, true, FileKind::Videos});
  EXPECT_EQ(proxy.rowCount(), 2);
}

TEST_F(FileListFilterTest, AVerdictThatArrivesHidesItsRow) {
  FileListModel model(dcim_, checks_.get());
  FileFilterProxy proxy;
  proxy.setSourceModel(&model);
  proxy.SetFilter(FileListFilter{});
  // Six files less GONE.JPG, the one the default filter hides.
  ASSERT_EQ(proxy.rowCount(), 5);
  CFileNode* clip = Find(u"CLIP.MP4");
  // Writing to the node tells the model nothing; the row stays visible until RefreshVerdicts
  // announces the change.
  clip->verdict = std::make_unique<VerdictResult>(VerdictResult{FileVerdict::Overwritten, "taken"});
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  model.RefreshVerdicts({clip, Find(u"OLD.JPG")});  // the second is not in this list
  // Two nodes went in but only CLIP.MP4 has a row here, so one signal comes out. The proxy filters
  // that row again on the signal, which takes the count from 5 to 4.
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(proxy.rowCount(), 4);
}

TEST_F(FileListFilterTest, SelectAllLeavesOverwrittenFilesOutAndCountsThem) {
  // Starting at the root, the walk leaves out GONE.JPG in DCIM and OLD.JPG in OTHER, hence 2.
  EXPECT_EQ(CheckAllButOverwritten(*checks_, root_.get(), FileListFilter{}), 2u);
  EXPECT_EQ(CheckStateOfNode(Find(u"GONE.JPG")), Qt::Unchecked);
  EXPECT_EQ(CheckStateOfNode(Find(u"OLD.JPG")), Qt::Unchecked);
  EXPECT_EQ(CheckStateOfNode(Find(u"LIVE.JPG")), Qt::Checked);
  EXPECT_EQ(CheckStateOfNode(Find(u"NOTE#2.TXT")), Qt::Checked);
  // Five of the six files in DCIM are checked, so the folder is partly checked. OTHER holds
  // nothing but an overwritten file and stays unchecked.
  EXPECT_EQ(CheckStateOfNode(dcim_), Qt::PartiallyChecked);
  EXPECT_EQ(CheckStateOfNode(other_), Qt::Unchecked);
  EXPECT_EQ(checks_->CheckedFileCount(), 5u);
  // The user can still check one by hand; Select All again leaves it as it is.
  checks_->Toggle(Find(u"GONE.JPG"));
  // GONE.JPG is still counted although it is checked by now: the result is the number of
  // overwritten files passed over, not of files left unchecked.
  EXPECT_EQ(CheckAllButOverwritten(*checks_, dcim_, FileListFilter{}), 1u);
  EXPECT_EQ(CheckStateOfNode(Find(u"GONE.JPG")), Qt::Checked);
  EXPECT_EQ(CheckStateOfNode(dcim_), Qt::Checked);
}

TEST_F(FileListFilterTest, SelectAllChecksOnlyWhatTheFilterShows) {
  // This filter shows overwritten files, yet Select All still passes GONE.JPG over and counts it.
  // Being visible does not make an overwritten file part of Select All. The damaged _OLD.JPG, in
  // contrast, is checked.
  EXPECT_EQ(CheckAllButOverwritten(*checks_, dcim_, FileListFilter{false, false, FileKind::Pictures}), 1u);
  EXPECT_EQ(CheckStateOfNode(Find(u"LIVE.JPG")), Qt::Checked);
  EXPECT_EQ(CheckStateOfNode(Find(u"_OLD.JPG")), Qt::Checked);
  EXPECT_EQ(CheckStateOfNode(Find(u"CLIP.MP4")), Qt::Unchecked);
  EXPECT_EQ(checks_->CheckedFileCount(), 2u);
}

TEST_F(FileListFilterTest, SelectAllOnResultsLeavesOverwrittenOut) {
  // A flat list from two folders, as opposed to the subtree the tests above start from.
  const std::vector<CFileNode*> results = {Find(u"GONE.JPG"), Find(u"OLD.JPG"), Find(u"LIVE.JPG")};
  EXPECT_EQ(CheckEachButOverwritten(*checks_, results, FileListFilter{}), 2u);
  EXPECT_EQ(checks_->CheckedFileCount(), 1u);
  // The wording changes between one file and several, and with nothing left out there is no
  // message at all.
  EXPECT_EQ(LeftOutText(2),
            QStringLiteral("2 overwritten files were left out; check them to save them anyway."));
  EXPECT_EQ(LeftOutText(1), QStringLiteral("1 overwritten file was left out; check it to save it anyway."));
  EXPECT_EQ(LeftOutText(0), QString());
}

// The preview's title and a thumbnail's caption carry the verdict where it warns.
TEST_F(FileListFilterTest, PreviewTitleAndThumbnailCarryTheWarningVerdicts) {
  // Damaged and overwritten names get a suffix in small letters, while an intact file keeps its
  // plain name.
  EXPECT_EQ(MarkedName(Find(u"GONE.JPG"), QStringLiteral("GONE.JPG")),
            QStringLiteral("GONE.JPG (overwritten)"));
  EXPECT_EQ(MarkedName(Find(u"_OLD.JPG"), QStringLiteral("_OLD.JPG")), QStringLiteral("_OLD.JPG (damaged)"));
  EXPECT_EQ(MarkedName(Find(u"LIVE.JPG"), QStringLiteral("LIVE.JPG")), QStringLiteral("LIVE.JPG"));
  EXPECT_EQ(ThumbnailSizeLine(Find(u"GONE.JPG")), QStringLiteral("1000 B, overwritten"));
  // CLIP.MP4 has a null verdict, so its caption is the size alone.
  EXPECT_EQ(ThumbnailSizeLine(Find(u"CLIP.MP4")), QStringLiteral("1000 B"));
}

}  // namespace
}  // namespace velmora
