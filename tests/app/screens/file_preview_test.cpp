// The preview's logic on real files copied out of the test cards: which files may be
// previewed, the private temporary folder, the text lines and hex rows read on demand, and
// pictures decoded upright, fitted, or refused.
#include "app/screens/file_preview.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <memory>
#include <string>

#include "app/scan_and_build_flow.h"
#include "app/scan_setup.h"
#include "app/screens/device_inventory.h"
#include "app/screens/raw_type_ids.h"
#include "app/screens/thumbnail_cache.h"
#include "app/screens/wizard_scan_options.h"
#include "filetree/file_flags.h"
#include "filetree/file_properties.h"
#include "filetree/recover/file_recover_callback.h"
#include "filetree/recover/recover_volume.h"
#include "filetree/tree_builder.h"
#include "qt_test_environment.h"
#include "scan/scan_options.h"
#include "support/image_fixture.h"
#include "support/recording_callbacks.h"

namespace velmora {
namespace {

// A card image scanned into its tree, and its files copied out by the recovery writer as
// the preview copies them.
class ScannedCard {
 public:
  // Each step needs the one before it, so a failure returns early and leaves tree_ empty. Find
  // then gives null and CopyOut an empty path, which the tests catch with their assertions.
  explicit ScannedCard(const std::string& image) : fixture_(image) {
    if (!fixture_.Ok()) return;
    // The selection of raw types lives outside this object, so it is reset before the scan and
    // does not depend on what ran earlier.
    ResetRawTypeSelection();
    std::string reason;
    source_ = OpenImageSource(fixture_.Path(), &reason);
    if (!source_) return;
    ScanAndBuildRequest request;
    // The request only borrows the device; source_ keeps it open for the scan and for the copies
    // made later.
    request.device = source_->source.device.get();
    request.volumes = source_->volumes;
    tree_ = RunScanAndBuild(WizardScanOptions(), request, nullptr).root;
  }

  // Walks the whole tree depth first with its own stack. Children are pushed in order and popped
  // from the end, so of two siblings with the same name the later one is found. A node without
  // properties cannot match, but its children are still searched.
  CFileNode* Find(const std::u16string& name) const {
    if (!tree_) return nullptr;
    std::vector<CFileNode*> stack{tree_.get()};
    while (!stack.empty()) {
      CFileNode* node = stack.back();
      stack.pop_back();
      if (node->GetProperties() && name == node->GetProperties()->GetName()) return node;
      for (CFileNode* child = node->firstChild; child != nullptr; child = child->nextSibling)
        stack.push_back(child);
    }
    return nullptr;
  }

  // Null when the image could not be opened.
  IStorageDev* Device() const { return source_ ? source_->source.device.get() : nullptr; }

  // The file `name` copied to a fresh path of the preview folder; empty on failure.
  QString CopyOut(const std::u16string& name, PreviewTempFolder& folder) const {
    CFileNode* node = Find(name);
    if (node == nullptr) return {};
    // Asking for a new path deletes the copy made at the previous one, so a folder holds one copy
    // at a time and an earlier path must not be used after the next CopyOut.
    const QString path = folder.NewFilePath();
    RecoveryJob job;
    test::RecordingRecoverCallback callback;
    // source_ needs no test here: a node can only be found in tree_, which is set after the source
    // was opened.
    if (!RecoverSingleFile(&callback, source_->source.device.get(), node, &job, path.toStdString(), false))
      return {};
    return path;
  }

 private:
  // The order matters at destruction, which runs backwards: first the tree, then the source with
  // its device, and last the image file it was opened on.
  test::ImageFixture fixture_;
  std::unique_ptr<ImageSource> source_;
  TreePtr tree_;
};

class FilePreview : public ::testing::Test {
 protected:
  // Scanning a card is the costly part, so it is done once per suite and the tests share the
  // result. PictureTest and Thumbnails inherit this and, being suites of their own, scan the cards
  // again.
  static void SetUpTestSuite() {
    fat16_ = new ScannedCard("fat/card_fat16.img.gz");
    demo_ = new ScannedCard("demo/card.img.gz");
  }
  static void TearDownTestSuite() {
    delete fat16_;
    delete demo_;
  }
  static ScannedCard* fat16_;
  static ScannedCard* demo_;
  // A member of the fixture, so each test gets its own folder and its copies vanish with it.
  PreviewTempFolder folder_;
};

ScannedCard* FilePreview::fat16_ = nullptr;
ScannedCard* FilePreview::demo_ = nullptr;

TEST_F(FilePreview, TextOfATextFile) {
  const QString path = fat16_->CopyOut(u"Long File Name Document.txt", folder_);
  ASSERT_FALSE(path.isEmpty());
  TextLines lines;
  ASSERT_TRUE(lines.Open(path));
  ASSERT_GT(lines.LineCount(), 1u);
  // Every line is printable text without its line break.
  for (size_t i = 0; i < lines.LineCount(); ++i) {
    const QByteArray line = lines.Line(i);
    EXPECT_FALSE(line.contains('\n')) << i;
    EXPECT_LE(line.size(), TextLines::MAX_LINE_BYTES);
  }
  // One past the last line is allowed and gives an empty line, so a caller need not guard the
  // index.
  EXPECT_TRUE(lines.Line(lines.LineCount()).isEmpty());
}

TEST_F(FilePreview, TextOfABinaryFileIsCutAtItsBreaks) {
  const QString path = demo_->CopyOut(u"IMG_0001.JPG", folder_);
  ASSERT_FALSE(path.isEmpty());
  TextLines lines;
  ASSERT_TRUE(lines.Open(path));
  ASSERT_GE(lines.LineCount(), 1u);
  // A JPEG starts with its SOI marker.
  EXPECT_TRUE(lines.Line(0).startsWith("\xFF\xD8\xFF"));
  // Binary data can run on for long stretches without a line feed, so the length limit has to hold
  // here as well.
  for (size_t i = 0; i < lines.LineCount(); ++i) ASSERT_LE(lines.Line(i).size(), TextLines::MAX_LINE_BYTES);
}

TEST_F(FilePreview, LineBreakRule) {
  const QString path = folder_.NewFilePath();
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The break after 0xC4 is the second byte of a double-byte character, not a break.
  file.write("one\n\xC4\ntwo\r\nthree\n");
  // Closing writes out what QFile still buffers; before that, TextLines could find the file empty.
  file.close();
  TextLines lines;
  ASSERT_TRUE(lines.Open(path));
  // The line feed after 0xC4 does not count and the one at the very end opens no fourth line,
  // which leaves three. The carriage return before a line feed is dropped along with it.
  ASSERT_EQ(lines.LineCount(), 3u);
  EXPECT_EQ(lines.Line(0), QByteArray("one"));
  EXPECT_EQ(lines.Line(1), QByteArray("\xC4\ntwo"));
  EXPECT_EQ(lines.Line(2), QByteArray("three"));
}

// The text view's encodings: UTF-8 (with or without its mark), UTF-16 by its mark, and
// Latin-1 for bytes that are not UTF-8. Each row: the file's bytes, the encoding and lines.
struct EncodingCase {
  // Names the generated test, so letters and digits only.
  const char* name;
  QByteArray bytes;
  TextEncoding encoding;
  QStringList lines;
};

class TextEncodingTest : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(TextEncodingTest, DecodesItsLines) {
  PreviewTempFolder folder;
  const QString path = folder.NewFilePath();
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(GetParam().bytes);
  file.close();
  TextLines lines;
  ASSERT_TRUE(lines.Open(path));
  // The encoding is worked out by Open from the bytes alone; the file's name gives no hint.
  EXPECT_EQ(lines.Encoding(), GetParam().encoding);
  QStringList seen;
  // LineText gives decoded text, where Line, used in the tests above, gives the raw bytes.
  for (size_t i = 0; i < lines.LineCount(); ++i) seen << lines.LineText(i);
  EXPECT_EQ(seen, GetParam().lines);
}

// Writes the byte order mark and then each 16-bit unit in the chosen order. For example ä, U+00E4,
// becomes E4 00 in little endian and 00 E4 in big endian.
QByteArray Utf16(const QString& text, bool little) {
  QByteArray bytes = little ? QByteArray("\xFF\xFE", 2) : QByteArray("\xFE\xFF", 2);
  for (const QChar c : text) {
    const char low = static_cast<char>(c.unicode() & 0xFF);
    const char high = static_cast<char>(c.unicode() >> 8);
    bytes.append(little ? low : high).append(little ? high : low);
  }
  return bytes;
}

// The expected lines never contain the mark. In the Japanese case 0x9E stands right before a line
// feed that must still break, unlike the 0xC4 in LineBreakRule, whose bytes are not valid UTF-8.
// In the Latin-1 case 0xE4 is followed by a plain letter, which UTF-8 does not allow, so the text
// falls back to one byte per character.
INSTANTIATE_TEST_SUITE_P(
    Encodings, TextEncodingTest,
    ::testing::Values(EncodingCase{"Utf8Umlauts",
                                   QByteArray("K\xC3\xA4se\nM\xC3\xBCsli\n"),
                                   TextEncoding::Utf8,
                                   {QStringLiteral("Käse"), QStringLiteral("Müsli")}},
                      // A line that ends in a multi-byte character still ends at its line feed.
                      EncodingCase{"Utf8Japanese",
                                   QByteArray("\xE6\x97\xA5\xE6\x9C\xAC\r\n\xE8\xAA\x9E\n"),
                                   TextEncoding::Utf8,
                                   {QStringLiteral("日本"), QStringLiteral("語")}},
                      EncodingCase{"Utf8WithMark",
                                   QByteArray("\xEF\xBB\xBFK\xC3\xA4se"),
                                   TextEncoding::Utf8,
                                   {QStringLiteral("Käse")}},
                      EncodingCase{"Utf16LittleEndian",
                                   Utf16(QStringLiteral("Käse\r\n日本\n"), true),
                                   TextEncoding::Utf16Le,
                                   {QStringLiteral("Käse"), QStringLiteral("日本")}},
                      EncodingCase{"Utf16BigEndian",
                                   Utf16(QStringLiteral("Käse\n日本"), false),
                                   TextEncoding::Utf16Be,
                                   {QStringLiteral("Käse"), QStringLiteral("日本")}},
                      EncodingCase{"Latin1",
                                   QByteArray("K\xE4se\nabc"),
                                   TextEncoding::Latin1,
                                   {QStringLiteral("Käse"), QStringLiteral("abc")}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FilePreview, HexDumpFirstAndLastLines) {
  const QString path = fat16_->CopyOut(u"README.TXT", folder_);
  ASSERT_FALSE(path.isEmpty());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  // The row numbers and offsets below are worked out from this size, so the test stops here if it
  // differs.
  ASSERT_EQ(bytes.size(), 1000);
  HexRows rows;
  ASSERT_TRUE(rows.Open(path));
  // 1000 bytes: 62 full rows and one of 8, after the header.
  ASSERT_EQ(rows.RowCount(), 64u);
  EXPECT_EQ(rows.Row(0), QStringLiteral("  OFFSET   0  1  2  3  4  5  6  7   8  9  A  B  C  D  E  F"));
  // Row 0 is the header, so row n shows the 16 bytes from offset (n - 1) * 16.
  EXPECT_EQ(rows.Row(1), HexRowText(0, bytes.left(16)));
  EXPECT_TRUE(rows.Row(1).startsWith(QStringLiteral("00000000  ")));
  // Row 63 starts at 62 * 16 = 992, which is 0x3E0, and holds the remaining 8 bytes. Row 64 is
  // past the end and comes back empty.
  const QString last = rows.Row(63);
  EXPECT_EQ(last, HexRowText(992, bytes.mid(992)));
  EXPECT_TRUE(last.startsWith(QStringLiteral("000003E0  "))) << last.toStdString();
  EXPECT_TRUE(rows.Row(64).isEmpty());
}

TEST(HexRowText, Layout) {
  // Sixteen bytes fill the row. 0x01, 0x7F and 0x80 are shown as dots in the text column, while
  // the space is printable and stays a space.
  EXPECT_EQ(HexRowText(0x10, QByteArray("ABCDEFGH\x01\x7F\x80 xyz!", 16)),
            QStringLiteral("00000010  41 42 43 44 45 46 47 48  01 7F 80 20 78 79 7A 21  ABCDEFGH... xyz!"));
  // Each missing byte takes three columns, two digits and a space, and the gap in the middle takes
  // one more: 14 * 3 + 1 = 43 blanks. This keeps the text column of a short last row in line with
  // the rows above.
  EXPECT_EQ(
      HexRowText(0x20, QByteArray("ab")),
      // The missing 14 bytes and the gap after the eighth stay blank.
      QStringLiteral("00000020  61 62 ") + QString(14 * 3 + 1, QLatin1Char(' ')) + QStringLiteral(" ab"));
}

struct PictureCase {
  const char* name;
  const char* image;  // the test card
  const char16_t* file;
  QSize picture;
  QSize thumbnail;
};

// Joins the card fixture with the parameters, so the cases can copy their files out of the scanned
// demo card.
class PictureTest : public FilePreview, public ::testing::WithParamInterface<PictureCase> {};

TEST_P(PictureTest, DecodesAndFitsTheThumbnailBox) {
  const PictureCase& c = GetParam();
  const QString path = demo_->CopyOut(c.file, folder_);
  ASSERT_FALSE(path.isEmpty());
  EXPECT_EQ(LoadPicture(path).size(), c.picture);
  EXPECT_EQ(LoadThumbnail(path).size(), c.thumbnail);
}

// Both pictures are 4:3 and are limited by the height of 64: 640 * 64 / 480 = 85.3, so 85 wide.
// The smaller PNG gives the same, 320 * 64 / 240.
INSTANTIATE_TEST_SUITE_P(
    CardFiles, PictureTest,
    ::testing::Values(PictureCase{"CameraJpeg", "demo", u"IMG_0001.JPG", {640, 480}, {85, 64}},
                      PictureCase{"Png", "demo", u"sunset.png", {320, 240}, {85, 64}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Picture, ExifOrientationTurnsItUpright) {
  const QString path = QString::fromStdString(test::TestDataPath("preview/exif_rotated.jpg"));
  ASSERT_TRUE(QFileInfo::exists(path));
  const QImage picture = LoadPicture(path);
  // The stored picture is lying, and the quarter turn swaps its width and height. The pixel reads
  // below need this size, hence the assertion.
  ASSERT_EQ(picture.size(), QSize(32, 64));
  // Blue was at the left as stored: upright it is on top.
  EXPECT_GT(qBlue(picture.pixel(16, 4)), 200);
  // One sample near the top and one near the bottom tell a correct turn from one the wrong way
  // round, which would have the same size. JPEG is lossy, so the colours are tested against 200
  // and not for the full 255.
  EXPECT_GT(qRed(picture.pixel(16, 60)), 200);
  EXPECT_EQ(LoadThumbnail(path).size(), QSize(32, 64));
}

TEST(Picture, UndecodableFilesGiveNoPicture) {
  const QString truncated = QString::fromStdString(test::TestDataPath("preview/truncated.jpg"));
  // A missing file gives a null picture too, so without this check the test could pass without
  // having decoded anything.
  ASSERT_TRUE(QFileInfo::exists(truncated));
  // A file that breaks off is refused as a whole; no partly decoded picture is returned.
  EXPECT_TRUE(LoadPicture(truncated).isNull());
  EXPECT_TRUE(LoadThumbnail(truncated).isNull());
  EXPECT_TRUE(LoadPicture(QStringLiteral("/nonexistent/picture.jpg")).isNull());
}

TEST(FitPicture, SmallerInBothDirectionsKeepsItsSize) {
  // A picture that fits with room to spare is not enlarged.
  EXPECT_EQ(FitPicture({99, 99}, {100, 100}), QSize(99, 99));
  // As large as the area in one direction: scaled (to the same size here).
  EXPECT_EQ(FitPicture({100, 50}, {100, 100}), QSize(100, 50));
  // The tighter side sets the scale: 64 / 480 is less than 88 / 640, so the height decides and the
  // width becomes 85.3, rounded to 85.
  EXPECT_EQ(FitPicture({640, 480}, {88, 64}), QSize(85, 64));
  EXPECT_EQ(FitPicture({480, 640}, {88, 64}), QSize(48, 64));
  // Here the width decides: 100 * 88 / 1000 = 8.8, which gives 9, so sizes are rounded to the
  // nearest pixel and not cut off.
  EXPECT_EQ(FitPicture({1000, 100}, {88, 64}), QSize(88, 9));
}

TEST_F(FilePreview, RefusalsByKindAndSize) {
  TreePtr tree(test::MakeRoot(u"Root", 2));
  CFileNode* root = tree.get();
  // The nodes belong to the tree above. An empty refusal means that the file may be previewed. The
  // folder has a size of 4096, so it is refused for being a folder and not for being empty, and
  // the limit itself is still allowed: only one byte more is too big.
  const struct {
    const char* name;
    CFileNode* node;
    std::optional<UiText> refusal;
  } rows[] = {
      {"empty file", test::AddFile(root, u"empty.txt", 0), UiText::CannotPreview},
      {"folder", test::AddFile(root, u"DCIM", 4096, ATTR_DIRECTORY), UiText::CannotPreviewFolder},
      {"encrypted", test::AddFile(root, u"secret.doc", 100, ATTR_ENCRYPTED), UiText::CannotPreviewEncrypted},
      {"exactly 80 MiB", test::AddFile(root, u"big.mov", MAX_PREVIEW_BYTES), std::nullopt},
      {"one byte more", test::AddFile(root, u"bigger.mov", MAX_PREVIEW_BYTES + 1), UiText::PreviewTooBig},
      {"no node", nullptr, UiText::CannotPreview},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(PreviewRefusal(row.node), row.refusal);
  }
}

TEST(PreviewTempFolder, PrivateAndEmptiedAsItGoes) {
  QString dir;
  QString first;
  {
    PreviewTempFolder folder;
    ASSERT_TRUE(folder.IsValid());
    dir = folder.Path();
    // The folder holds copies of recovered files, so neither the group nor other users may have
    // read permission.
    EXPECT_EQ(QFileInfo(dir).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    // NewFilePath only hands out a name; creating the file is up to the caller.
    first = folder.NewFilePath();
    EXPECT_FALSE(QFileInfo::exists(first));
    QFile file(first);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Windows refuses to delete a file marked read-only, so the removal that follows has to deal
    // with that as well.
    QFile::setPermissions(first, QFileDevice::ReadOwner);
    // A new name removes the copy made at the last one, read-only or not.
    const QString second = folder.NewFilePath();
    EXPECT_NE(second, first);
    EXPECT_FALSE(QFileInfo::exists(first));
    QFile again(second);
    // This copy is left for the folder's destructor. The QFile was declared after the folder, so
    // it is closed first and the directory can then be removed with the copy in it.
    ASSERT_TRUE(again.open(QIODevice::WriteOnly));
  }
  EXPECT_FALSE(QFileInfo::exists(dir));
}

// The demo card's seven pictures (six camera JPEGs and a PNG) as the rows of a list.
class Thumbnails : public FilePreview {
 protected:
  // The position in this list is the row number that the cache tests use. A name missing from the
  // card gives a null entry, which EveryPictureFitsTheBox checks for.
  std::vector<CFileNode*> Pictures() const {
    std::vector<CFileNode*> nodes;
    for (const char16_t* name : {u"IMG_0001.JPG", u"IMG_0003.JPG", u"IMG_0004.JPG", u"IMG_0006.JPG",
                                 u"sunset.png", u"IMG_0002.JPG", u"IMG_0005.JPG"}) {
      nodes.push_back(demo_->Find(name));
    }
    return nodes;
  }
  IStorageDev* Device() const { return demo_->Device(); }
};

TEST_F(Thumbnails, EveryPictureFitsTheBox) {
  const std::vector<CFileNode*> nodes = Pictures();
  for (CFileNode* node : nodes) ASSERT_NE(node, nullptr);
  ThumbnailCache cache(Device());
  cache.SetNodes(nodes);
  for (size_t row = 0; row < nodes.size(); ++row) cache.Request(row);
  // Thumbnails arrive after Request has returned. qWaitFor keeps the event loop running, so they
  // can be delivered while the test waits.
  ASSERT_TRUE(QTest::qWaitFor([&] { return cache.CachedCount() == nodes.size(); }, 30000));
  for (size_t row = 0; row < nodes.size(); ++row) {
    SCOPED_TRACE(row);
    const std::optional<QImage> picture = cache.Lookup(row);
    ASSERT_TRUE(picture.has_value());
    // All seven are 4:3, so they share the size worked out for PictureTest.
    EXPECT_EQ(picture->size(), QSize(85, 64));
  }
}

TEST_F(Thumbnails, TheCacheNeverHoldsMoreThanItsLimit) {
  const std::vector<CFileNode*> nodes = Pictures();
  // A limit of 3 for seven pictures forces rows out of the cache.
  ThumbnailCache cache(Device(), 3);
  cache.SetNodes(nodes);
  QSignalSpy ready(&cache, &ThumbnailCache::ready);
  size_t most = 0;
  for (size_t row = 0; row < nodes.size(); ++row) {
    cache.Request(row);
    // Waiting for each row before asking for the next fixes the order in which they enter the
    // cache, so it is known that row 0 is gone at the end and the last row is still there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return cache.Lookup(row).has_value(); }, 30000));
    most = std::max(most, cache.CachedCount());
  }
  // Tests for equality, so the cache must fill up to its limit as well as stay within it.
  EXPECT_EQ(most, 3u);
  // The least recently used went first; a row that went is made again when asked.
  EXPECT_FALSE(cache.Lookup(0).has_value());
  EXPECT_TRUE(cache.Lookup(nodes.size() - 1).has_value());
  cache.Request(0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return cache.Lookup(0).has_value(); }, 30000));
  EXPECT_EQ(cache.CachedCount(), 3u);
  // One signal for each picture made: seven in the first round and one more for row 0, which had
  // to be made again.
  EXPECT_EQ(ready.count(), static_cast<int>(nodes.size()) + 1);
}

TEST_F(Thumbnails, AtMost40RequestsTheOldestDropped) {
  // One picture 41 times over: 41 rows.
  ThumbnailCache cache(Device());
  // The same node in every row shows that requests and pictures are kept by row and not by file.
  cache.SetNodes(std::vector<CFileNode*>(41, Pictures().front()));
  // Paused while the queue fills; otherwise rows could be finished in the meantime and the count
  // of 40 would depend on timing.
  cache.SetPaused(true);
  for (size_t row = 0; row < 41; ++row) cache.Request(row);
  cache.Request(5);  // pending already: not twice
  // Of 41 rows the oldest, row 0, was dropped to make room for row 40. The second request for row
  // 5 added nothing.
  EXPECT_EQ(cache.PendingCount(), 40u);
  cache.SetPaused(false);
  // Waits for both, since an empty queue alone would not show that the last picture has been
  // stored. The default cache limit must be at least 40 for this to be reached.
  ASSERT_TRUE(QTest::qWaitFor([&] { return cache.PendingCount() == 0 && cache.CachedCount() == 40; }, 60000));
  EXPECT_FALSE(cache.Lookup(0).has_value());
  EXPECT_TRUE(cache.Lookup(40).has_value());
}

TEST_F(Thumbnails, FailuresAreRememberedAndNoCopyIsLeft) {
  // A text file is no picture: remembered as failed, with no picture.
  ThumbnailCache cache(Device());
  CFileNode* text = demo_->Find(u"#otes.txt");
  ASSERT_NE(text, nullptr);
  cache.SetNodes({text});
  cache.Request(0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return cache.Lookup(0).has_value(); }, 30000));
  // A failure is stored as a null picture, whereas an empty optional means that there is no result
  // yet. Callers have to tell the two apart.
  EXPECT_TRUE(cache.Lookup(0)->isNull());
  cache.Request(0);
  // The remembered failure answers the request, so a file that cannot be decoded is not copied and
  // tried again each time its row is shown.
  EXPECT_EQ(cache.PendingCount(), 0u);
  // A new list forgets it.
  cache.SetNodes({text});
  // SetNodes clears the results even if the new list is the same, as rows are only meaningful for
  // the list they were requested from.
  EXPECT_FALSE(cache.Lookup(0).has_value());
}

}  // namespace
}  // namespace velmora
