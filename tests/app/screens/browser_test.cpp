// The browser's screen logic on the tree of a real FAT32 card image: folder tree and file
// list models, check marks and their propagation, Select/Deselect All on both tabs, Find
// File and Search Files.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMimeDatabase>
#include <QPalette>
#include <cmath>
#include <memory>
#include <string>

#include "app/scan_and_build_flow.h"
#include "app/scan_setup.h"
#include "app/screens/browser_checks.h"
#include "app/screens/device_inventory.h"
#include "app/screens/file_search.h"
#include "app/screens/file_tree_models.h"
#include "app/screens/raw_type_ids.h"
#include "app/screens/wizard_scan_options.h"
#include "filetree/file_flags.h"
#include "filetree/file_system_node.h"
#include "filetree/my_file_properties.h"
#include "filetree/utf.h"
#include "qt_test_environment.h"
#include "scan/scan_options.h"
#include "support/image_fixture.h"

namespace velmora {
namespace {

// Checks the browser's tree and list models, check marks, finder and search on one scanned FAT32
// image. The suite's set-up scans the image and keeps the tree in a static pointer, so tests of a
// suite share the same nodes, and a label or flag written to a node is still there for the next
// test. Each test gets a new BrowserChecks and starts with all marks cleared. The models are built
// per test over the shared nodes, and the theme and caption tests do without the image.
std::u16string NameOf(CFileNode* node) {
  IFileProperties* p = node->GetProperties();
  return std::u16string(p->GetName(), static_cast<size_t>(p->GetNameLength()));
}

// Looks at direct children only and compares names exactly, including case. A null folder gives
// null, so calls can be nested: Child(Child(volume_, u"DOCS"), u"2024") returns null when DOCS is
// missing instead of reading through a null pointer.
CFileNode* Child(CFileNode* folder, const std::u16string& name) {
  for (CFileNode* c = folder ? folder->firstChild : nullptr; c != nullptr; c = c->nextSibling) {
    if (NameOf(c) == name) return c;
  }
  return nullptr;
}

std::vector<std::u16string> Names(const std::vector<CFileNode*>& nodes) {
  std::vector<std::u16string> out;
  for (CFileNode* n : nodes) out.push_back(NameOf(n));
  return out;
}

// The card's tree is built once: scanning it is the slow part.
class BrowserTest : public ::testing::Test {
 protected:
  // root_ stays null when an ASSERT in here fails, which is why SetUp tests it before using it.
  static void SetUpTestSuite() {
    fixture_ = new test::ImageFixture("fat/mbr_fat32.img.gz");
    ASSERT_TRUE(fixture_->Ok()) << fixture_->Error();
    ResetRawTypeSelection();
    std::string reason;
    auto image = OpenImageSource(fixture_->Path(), &reason);
    ASSERT_TRUE(image) << reason;
    ScanAndBuildRequest request;
    request.device = image->source.device.get();
    request.volumes = image->volumes;
    ScanAndBuildResult result = RunScanAndBuild(WizardScanOptions(), request, nullptr);
    // The tree is taken out of the result so that it outlives this function; TearDownTestSuite
    // frees it. The opened image goes out of scope here, so the tests have to work from the tree
    // alone.
    root_ = result.root.release();
  }
  static void TearDownTestSuite() {
    DeleteTree(root_);
    root_ = nullptr;
    delete fixture_;
  }
  void SetUp() override {
    ASSERT_NE(root_, nullptr);
    checks_ = std::make_unique<BrowserChecks>(static_cast<CFileSystemNode*>(root_));
    // The marks belong to the shared nodes, not to the BrowserChecks object, so a new object alone
    // would still show what the previous test checked.
    checks_->SetFolder(root_, false);
    volume_ = root_->firstChild;
    ASSERT_NE(volume_, nullptr);
  }

  static test::ImageFixture* fixture_;
  static CFileNode* root_;
  std::unique_ptr<BrowserChecks> checks_;
  CFileNode* volume_ = nullptr;
};

test::ImageFixture* BrowserTest::fixture_ = nullptr;
CFileNode* BrowserTest::root_ = nullptr;

TEST_F(BrowserTest, FolderTreeListsFoldersOnly) {
  FolderTreeModel model(root_, checks_.get());
  // The one top row is the root itself, and the volume is the first row beneath it.
  ASSERT_EQ(model.rowCount(), 1);
  const QModelIndex root = model.index(0, 0);
  EXPECT_EQ(root.data().toString(), QStringLiteral("Root"));
  const QModelIndex volume = model.index(0, 0, root);
  ASSERT_TRUE(volume.isValid());
  // The volume's folders, in tree order: DOCS, "Many Names" and the deleted one.
  QStringList folders;
  for (int r = 0; r < model.rowCount(volume); ++r) folders << model.index(r, 0, volume).data().toString();
  EXPECT_TRUE(folders.contains(QStringLiteral("DOCS"))) << folders.join(QLatin1Char(',')).toStdString();
  EXPECT_TRUE(folders.contains(QStringLiteral("Many Names")));
  EXPECT_FALSE(folders.contains(QStringLiteral("README.TXT")));
  // parent() leads back up.
  const QModelIndex docs = model.IndexOf(Child(volume_, u"DOCS"));
  ASSERT_TRUE(docs.isValid());
  // Two QModelIndex values are equal only if row, column, internal pointer and model all agree, so
  // parent() must rebuild exactly the index that index() gave.
  EXPECT_EQ(model.parent(docs), volume);
  EXPECT_EQ(model.parent(volume), root);
}

TEST_F(BrowserTest, VolumeWithLabelShowsIt) {
  auto* fs = static_cast<CFileSystemNode*>(volume_);
  ASSERT_TRUE(volume_->IsFileSystemNode());
  const QString name = QString::fromStdU16String(NameOf(volume_));
  // The image may or may not carry a label, so either form is accepted here. Setting one below
  // makes the labelled form certain to be tested.
  if (fs->GetVolumeLabel() != nullptr) {
    EXPECT_EQ(NodeDisplayName(volume_),
              name + QStringLiteral(" (") + QString::fromUtf16(fs->GetVolumeLabel()) + ")");
  } else {
    EXPECT_EQ(NodeDisplayName(volume_), name);
  }
  // The label stays on the shared node after this test, so a test that depends on a certain label
  // has to set its own.
  fs->SetVolumeLabel(u"CARD");
  EXPECT_EQ(NodeDisplayName(volume_), name + QStringLiteral(" (CARD)"));
}

TEST_F(BrowserTest, AVolumeTheScanFoundOutsideThePartitionTableIsMarked) {
  auto* fs = static_cast<CFileSystemNode*>(volume_);
  fs->SetVolumeLabel(u"LOGEXFAT");
  fs->found = true;
  // Only names are read in this test, so the model gets no BrowserChecks.
  FolderTreeModel model(root_, nullptr);
  const QModelIndex volume = model.IndexOf(volume_);
  ASSERT_TRUE(volume.isValid());
  EXPECT_EQ(model.data(volume, Qt::DisplayRole).toString(),
            QString::fromStdU16String(NameOf(volume_)) + QStringLiteral(" (LOGEXFAT) [found]"));
}

TEST_F(BrowserTest, FileListColumns) {
  CFileNode* docs = Child(volume_, u"DOCS");
  ASSERT_NE(docs, nullptr);
  FileListModel model(docs, checks_.get());
  ASSERT_EQ(model.rowCount(), 2);  // 2024 and EMPTY.DAT
  const int folderRow = model.RowOf(Child(docs, u"2024"));
  const int emptyRow = model.RowOf(Child(docs, u"EMPTY.DAT"));
  ASSERT_GE(folderRow, 0);
  ASSERT_GE(emptyRow, 0);
  // A folder's size and count cover every file below it: 1541 + 300 + 1536 bytes in 3 files.
  EXPECT_EQ(model.index(folderRow, COLUMN_SIZE).data().toString(), QStringLiteral("3.30 KB"));
  EXPECT_EQ(model.index(folderRow, COLUMN_FILES_COUNT).data().toString(), QStringLiteral("3"));
  EXPECT_EQ(model.index(emptyRow, COLUMN_SIZE).data().toString(), QStringLiteral("0 B"));
  // The count cell of a file is empty, not 0 or 1, even though its size is shown as 0 B.
  EXPECT_EQ(model.index(emptyRow, COLUMN_FILES_COUNT).data().toString(), QString());
  EXPECT_EQ(model.index(emptyRow, COLUMN_MODIFIED).data().toString(), QStringLiteral("2021-03-04 10:16:38"));
  EXPECT_EQ(model.headerData(COLUMN_TYPE, Qt::Horizontal, Qt::DisplayRole).toString(),
            QStringLiteral("File Type"));
  // Only checks that there is some text, as the wording for this type is not pinned down here.
  EXPECT_FALSE(model.index(emptyRow, COLUMN_TYPE).data().toString().isEmpty());
}

TEST_F(BrowserTest, DeletedRowsCarryTheirMarker) {
  CFileNode* year = Child(Child(volume_, u"DOCS"), u"2024");
  FileListModel model(year, checks_.get());
  // Deleting a file on FAT overwrites the first byte of its short name, so that character is lost
  // and the tree shows # in its place.
  const QModelIndex deleted = model.index(model.RowOf(Child(year, u"#ONE.JPG")), COLUMN_NAME);
  const QModelIndex live = model.index(model.RowOf(Child(year, u"NOTES.TXT")), COLUMN_NAME);
  // An overlay of -1 means no marker, and such a row must give no decoration either.
  EXPECT_EQ(deleted.data(OVERLAY_ROLE).toInt(), 1);
  EXPECT_TRUE(deleted.data(Qt::DecorationRole).isValid());
  EXPECT_EQ(live.data(OVERLAY_ROLE).toInt(), -1);
  EXPECT_FALSE(live.data(Qt::DecorationRole).isValid());
  // A plain name is drawn in the palette's own text colour.
  EXPECT_FALSE(live.data(Qt::ForegroundRole).isValid());
}

// WCAG's contrast ratio of two colours, 1 (none) to 21 (black on white).
double Contrast(const QColor& a, const QColor& b) {
  auto luminance = [](const QColor& c) {
    // Turns a gamma-coded sRGB channel into linear light, which the weighted sum on the next line
    // needs.
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  // The 0.05 keeps the divisor above zero: white against black gives 1.05 / 0.05 = 21.
  const double x = luminance(a) + 0.05;
  const double y = luminance(b) + 0.05;
  // The lighter colour goes on top, so the order of the arguments doesn't matter.
  return x > y ? x / y : y / x;
}

struct ThemeCase {
  const char* name;
  QColor base;
  QColor text;
};

// The palette belongs to the whole application, so it is saved before the change and put back in
// TearDown, which runs after a failed check too. Without that, later tests would run under the
// last theme.
class ThemeColourTest : public ::testing::TestWithParam<ThemeCase> {
 protected:
  void SetUp() override {
    saved_ = QGuiApplication::palette();
    QPalette palette = saved_;
    palette.setColor(QPalette::Base, GetParam().base);
    palette.setColor(QPalette::Window, GetParam().base);
    palette.setColor(QPalette::Text, GetParam().text);
    palette.setColor(QPalette::WindowText, GetParam().text);
    QGuiApplication::setPalette(palette);
  }
  void TearDown() override { QGuiApplication::setPalette(saved_); }
  QPalette saved_;
};

// Every colour a row name or a legend entry takes stays readable on the theme's ground:
// plain, compressed and encrypted names, the three markers and the damaged mark.
TEST_P(ThemeColourTest, NamesAndLegendStayReadable) {
  const QColor ground = GetParam().base;
  // Gives the colour a name with these attributes is really drawn in. An invalid variant means the
  // node asks for no colour of its own, so the palette's text colour is measured instead.
  auto shown = [&](uint16_t attributes) {
    TreePtr node(new CFileNode());
    node->SetProperties(new CMyFileProperties(u"A.JPG", attributes));
    const QVariant colour = TextColourOfNode(node.get());
    return colour.isValid() ? colour.value<QColor>() : QGuiApplication::palette().color(QPalette::Text);
  };
  // 4.5 is the WCAG minimum contrast for text of normal size.
  EXPECT_GE(Contrast(shown(ATTR_ARCHIVE), ground), 4.5);
  EXPECT_GE(Contrast(shown(ATTR_COMPRESSED), ground), 4.5);
  EXPECT_GE(Contrast(shown(ATTR_ENCRYPTED), ground), 4.5);
  EXPECT_GE(Contrast(CompressedColour(), ground), 4.5);
  EXPECT_GE(Contrast(EncryptedColour(), ground), 4.5);
  for (int overlay = 0; overlay < 3; ++overlay)
    EXPECT_GE(Contrast(OverlayColour(overlay), ground), 4.5) << overlay;
  EXPECT_GE(Contrast(DamagedColour(), ground), 4.5);
}

INSTANTIATE_TEST_SUITE_P(Themes, ThemeColourTest,
                         ::testing::Values(ThemeCase{"Light", QColor(255, 255, 255), QColor(0, 0, 0)},
                                           ThemeCase{"AdwaitaDark", QColor(0x2d, 0x2d, 0x2d),
                                                     QColor(0xee, 0xee, 0xee)},
                                           ThemeCase{"Black", QColor(0, 0, 0), QColor(0xff, 0xff, 0xff)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BrowserTest, SortingKeepsFoldersFirst) {
  FileListModel model(volume_, checks_.get());
  FileSortProxy proxy;
  proxy.setSourceModel(&model);
  // Both orders are needed because a proxy reverses its comparison for descending order. A rule
  // that simply called folders smaller would then put them last.
  for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
    proxy.sort(COLUMN_SIZE, order);
    // Set at the first file row; a folder in any row after that is a failure.
    bool seenFile = false;
    for (int r = 0; r < proxy.rowCount(); ++r) {
      const bool folder = proxy.index(r, 0).data(IS_FOLDER_ROLE).toBool();
      EXPECT_FALSE(folder && seenFile) << "row " << r;
      seenFile |= !folder;
    }
  }
}

TEST_F(BrowserTest, CheckingAFileMarksItsFolders) {
  CFileNode* docs = Child(volume_, u"DOCS");
  CFileNode* year = Child(docs, u"2024");
  // The list and the tree share the nodes and the BrowserChecks, so a mark set through one model
  // must show in the other.
  FileListModel list(year, checks_.get());
  FolderTreeModel tree(root_, checks_.get());
  const int notes = list.RowOf(Child(year, u"NOTES.TXT"));
  ASSERT_TRUE(list.setData(list.index(notes, COLUMN_NAME), Qt::Checked, Qt::CheckStateRole));
  EXPECT_EQ(list.index(notes, COLUMN_NAME).data(Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_EQ(tree.IndexOf(year).data(Qt::CheckStateRole).toInt(), Qt::PartiallyChecked);
  EXPECT_EQ(tree.IndexOf(docs).data(Qt::CheckStateRole).toInt(), Qt::PartiallyChecked);
  EXPECT_EQ(checks_->CheckedFileCount(), 1u);
  EXPECT_NE(checks_->Summary().find("Selected 300 B in 1 file."), std::string::npos) << checks_->Summary();

  // Checking the folder in the tree checks everything below it.
  ASSERT_TRUE(tree.setData(tree.IndexOf(docs), Qt::Checked, Qt::CheckStateRole));
  EXPECT_EQ(tree.IndexOf(docs).data(Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_EQ(list.index(notes, COLUMN_NAME).data(Qt::CheckStateRole).toInt(), Qt::Checked);
  // The 3 files in 2024 and EMPTY.DAT beside it make 4.
  EXPECT_EQ(checks_->CheckedFileCount(), 4u);
  // Toggling again unchecks it all.
  ASSERT_TRUE(tree.setData(tree.IndexOf(docs), Qt::Unchecked, Qt::CheckStateRole));
  EXPECT_EQ(checks_->CheckedFileCount(), 0u);
  // Clearing has to travel up as well: with no file left checked, the volume must not stay partly
  // checked.
  EXPECT_EQ(tree.IndexOf(volume_).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
}

TEST_F(BrowserTest, SelectAllOnFilesAndOnResults) {
  checks_->SetFolder(Child(volume_, u"Many Names"), true);
  EXPECT_EQ(checks_->CheckedFileCount(), 10u);
  // The results tab: only the listed files change, not their folders' other files.
  SearchCriteria criteria;
  criteria.name = u"*number 1*";
  const auto found = SearchFiles(volume_, criteria);
  ASSERT_EQ(found.size(), 2u);  // number 1 and number 10
  // Takes 2 of the 10 marks away and leaves 8, so the folder above ends up partly checked.
  checks_->SetEach(found, false);
  EXPECT_EQ(checks_->CheckedFileCount(), 8u);
  EXPECT_EQ(CheckStateOfNode(Child(volume_, u"Many Names")), Qt::PartiallyChecked);
}

struct FindCase {
  const char* name;
  std::u16string text;
  bool matchCase;
  bool wholeWord;
  std::u16string expected;  // empty: nothing found
};

// The set-up is inherited, and googletest runs it once per suite, so this suite scans the image
// again and sees none of the labels or marks that BrowserTest's tests left.
class FindTest : public BrowserTest, public ::testing::WithParamInterface<FindCase> {};

TEST_P(FindTest, FirstHitFromTheVolume) {
  const FindCase& c = GetParam();
  FileFinder finder;
  // With no current file the search starts at the beginning of the volume. It goes down into
  // subfolders, as #ONE.JPG lies in DOCS/2024, and the hit carries the folder that holds the file.
  const FindHit hit = finder.Next(root_, volume_, nullptr, c.text, c.matchCase, c.wholeWord);
  if (c.expected.empty()) {
    EXPECT_EQ(hit.outcome, FindOutcome::NoneFound);
    return;
  }
  ASSERT_EQ(hit.outcome, FindOutcome::Found);
  EXPECT_EQ(NameOf(hit.file), c.expected);
  EXPECT_EQ(hit.file->parent, hit.folder);
}

// Plain text matches any part of a name. With whole word it must equal the entire name, so "first"
// finds nothing although a name contains that word. Text with an asterisk is a mask, and match
// case applies to it too: "*.jpg" then misses #ONE.JPG.
INSTANTIATE_TEST_SUITE_P(
    Names, FindTest,
    ::testing::Values(FindCase{"PartOfName", u"first", false, false, u"Summary of the first quarter.txt"},
                      FindCase{"WholeWordNeedsTheWholeName", u"first", false, true, u""},
                      FindCase{"WholeWordIgnoresCase", u"readme.txt", false, true, u"README.TXT"},
                      FindCase{"MaskIgnoresCase", u"*.JPG", false, false, u"#ONE.JPG"},
                      FindCase{"MaskWithMatchCase", u"*.jpg", true, false, u""},
                      FindCase{"Nothing", u"zzz", false, false, u""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BrowserTest, FindWalksOnThenSaysNoMore) {
  FileFinder finder;
  CFileNode* folder = Child(volume_, u"Many Names");
  CFileNode* current = nullptr;
  int found = 0;
  FindHit hit;
  // The limit of 20 is above the 10 expected hits, so a finder that started over would end with a
  // wrong count instead of looping forever.
  for (int i = 0; i < 20; ++i) {
    hit = finder.Next(root_, folder, current, u"Long name number", false, false);
    if (hit.outcome != FindOutcome::Found) break;
    ++found;
    // Each hit's file and folder are the starting point of the next call; keeping the old ones
    // would find the same file again.
    current = hit.file;
    folder = hit.folder;
  }
  EXPECT_EQ(found, 10);
  // Running out after earlier hits is NoMore, whereas a search without any hit is NoneFound.
  EXPECT_EQ(hit.outcome, FindOutcome::NoMore);
  // A slash can't occur in a file name, so the text is refused rather than searched for in vain.
  EXPECT_EQ(finder.Next(root_, volume_, nullptr, u"a/b", false, false).outcome, FindOutcome::InvalidText);
}

TEST_F(BrowserTest, SearchCriteria) {
  SearchCriteria jpg;
  // The search ignores case and includes deleted files, so this lower-case mask finds #ONE.JPG.
  jpg.name = u"*.jpg";
  EXPECT_EQ(Names(SearchFiles(root_, jpg)), std::vector<std::u16string>{u"#ONE.JPG"});

  SearchCriteria empty;
  // The flag true makes the number an upper limit, so a limit of 0 leaves only empty files; false,
  // used below, makes it a lower limit.
  empty.size = SearchCriteria::SizeLimit{true, 0};
  EXPECT_EQ(Names(SearchFiles(root_, empty)), std::vector<std::u16string>{u"EMPTY.DAT"});

  SearchCriteria big;
  big.size = SearchCriteria::SizeLimit{false, 2 * 1024};
  EXPECT_EQ(Names(SearchFiles(root_, big)).size(), 2u);  // the two fragmented files over 2 KB

  // A location deep in the tree lists only the files below it.
  SearchCriteria all;
  // Criteria left at their defaults filter nothing, so the 3 files found are simply all that 2024
  // holds.
  CFileNode* year = Child(Child(volume_, u"DOCS"), u"2024");
  EXPECT_EQ(SearchFiles(year, all).size(), 3u);

  SearchCriteria typed;
  typed.typeMasks = std::vector<std::u16string>{u"*.bin"};
  EXPECT_EQ(SearchFiles(root_, typed).size(), 4u);

  SearchCriteria dated;
  // No file in the image was modified within the range 0 to 1, so the date filter must reject
  // every one.
  dated.date = SearchCriteria::DateRange{SearchDate::Modified, 0, 1};
  EXPECT_TRUE(SearchFiles(root_, dated).empty());
}

TEST(SearchTabCaption, ShortAndLongNames) {
  EXPECT_EQ(SearchTabCaption(u"*.jpg", u"Search Files (%1) "), u"Search Files (*.jpg) ");
  EXPECT_EQ(SearchTabCaption(u"", u"Search Files (%1) "), u"Search Files (*) ");
  // The filled-in text is cut after 40 characters: the 14 of "Search Files (" and 26 of the name.
  // Then "...)" closes it, without the trailing space that shorter captions keep.
  EXPECT_EQ(SearchTabCaption(u"a very long name to look for here", u"Search Files (%1) "),
            u"Search Files (a very long name to look f...)");
}

}  // namespace
}  // namespace velmora
