// A video's first frame and duration, decoded from real clips that ffmpeg makes at test time
// (tools/make_video_card.sh): from the files themselves and from a FAT card that holds them,
// read along their clusters; a clip cut short, one whose index is gone, a file that is no
// video, reads that fail, the job off the interface's thread and the thumbnails of clips.
#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/scan_and_build_flow.h"
#include "app/scan_setup.h"
#include "app/screens/device_inventory.h"
#include "app/screens/file_byte_source.h"
#include "app/screens/file_preview.h"
#include "app/screens/raw_type_ids.h"
#include "app/screens/thumbnail_cache.h"
#include "app/screens/video_frame.h"
#include "filetree/data_run_list.h"
#include "filetree/file_properties.h"
#include "filetree/tree_builder.h"
#include "qt_test_environment.h"
#include "scan/scan_options.h"
#include "storage/devices/storage_dev.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Single quotes make the shell take spaces and special characters in a path literally. Nothing
// inside is escaped, so the text must hold no single quote of its own.
std::string Quote(const std::string& text) { return "'" + text + "'"; }

// The clips and the card, made once for the suite, scanned as the wizard scans an image.
class VideoCard {
 public:
  // Any step that fails returns early with tree_ still null, so Ok() answers for the whole chain.
  // dir_ is set as soon as the folder exists, which lets the destructor remove it even when a
  // later step failed.
  VideoCard() {
    std::string pattern = (fs::temp_directory_path() / "velmora-video-card-XXXXXX").string();
    // mkdtemp writes the folder's real name over the six X characters in place, so pattern must be
    // a writable buffer and holds the result afterwards.
    if (mkdtemp(pattern.data()) == nullptr) return;
    dir_ = pattern;
    const std::string make = "bash " + Quote(std::string(VELMORA_SOURCE_DIR) + "/tools/make_video_card.sh") +
                             " " + Quote(dir_.string()) + " >/dev/null";
    if (std::system(make.c_str()) != 0) return;
    ResetRawTypeSelection();
    std::string reason;
    source_ = OpenImageSource((dir_ / "card.img").string(), &reason);
    if (!source_) return;
    ScanAndBuildRequest request;
    // The request only borrows the device. source_ keeps owning it and has to stay alive for as
    // long as tests read through Device().
    request.device = source_->source.device.get();
    request.volumes = source_->volumes;
    const ScanOptions options;
    tree_ = RunScanAndBuild(options, request, nullptr).root;
  }
  // The tree goes first, then the source it was scanned from, then the folder with the image. The
  // error_code overload keeps a failed removal from throwing out of the destructor.
  ~VideoCard() {
    tree_.reset();
    source_.reset();
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  VideoCard(const VideoCard&) = delete;
  VideoCard& operator=(const VideoCard&) = delete;

  bool Ok() const { return tree_ != nullptr; }
  QString Path(const char* name) const { return QString::fromStdString((dir_ / name).string()); }
  // Valid only after Ok() has returned true, because source_ is null when the card could not be
  // made or opened. The caller does not own the pointer.
  IStorageDev* Device() const { return source_->source.device.get(); }

  // The existing file `name` of the card's root.
  CFileNode* Find(const std::u16string& name) const {
    // Depth first over the whole tree with an explicit stack. Siblings come off last one first, so
    // if two files in state 0 shared a name, the later sibling would win. Nodes without properties
    // are passed over, but their children are still visited.
    std::vector<CFileNode*> stack{tree_.get()};
    while (!stack.empty()) {
      CFileNode* node = stack.back();
      stack.pop_back();
      IFileProperties* properties = node->GetProperties();
      if (properties != nullptr && name == properties->GetName() && properties->GetState() == 0) return node;
      for (CFileNode* child = node->firstChild; child != nullptr; child = child->nextSibling)
        stack.push_back(child);
    }
    return nullptr;
  }

 private:
  fs::path dir_;
  std::unique_ptr<ImageSource> source_;
  TreePtr tree_;
};

class VideoStillTest : public ::testing::Test {
 protected:
  // GoogleTest calls this once for each suite built on the fixture, so VideoStillTest and Clips
  // each make their own card. TearDownTestSuite must free one before the next is made.
  static void SetUpTestSuite() { card_ = new VideoCard; }
  static void TearDownTestSuite() {
    delete card_;
    card_ = nullptr;
  }
  // A fatal failure here makes GoogleTest skip the test body, so the tests can use card_ without
  // checking it again.
  void SetUp() override { ASSERT_TRUE(card_->Ok()) << "the video card could not be made or scanned"; }

  // The default QSize() is invalid, which asks for the frame at its own size. The source is local
  // and closes on return, so the still must not depend on it. EXPECT is used because ASSERT needs
  // a function that returns void.
  static VideoStill FromPath(const char* name, QSize box = QSize()) {
    PathByteSource source;
    EXPECT_TRUE(source.Open(card_->Path(name))) << name;
    return DecodeVideoStill(&source, box);
  }

  static VideoCard* card_;
};

VideoCard* VideoStillTest::card_ = nullptr;

// Each channel within `tolerance` of `expected` (H.264's 4:2:0 rounding moves a flat colour
// a little).
::testing::AssertionResult NearColour(QRgb actual, QRgb expected, int tolerance = 12) {
  // The channels are ints, so a difference may be negative before std::abs. With the default
  // tolerance, an expected 0xC0 (192) accepts 180 to 204.
  if (std::abs(qRed(actual) - qRed(expected)) <= tolerance &&
      std::abs(qGreen(actual) - qGreen(expected)) <= tolerance &&
      std::abs(qBlue(actual) - qBlue(expected)) <= tolerance)
    return ::testing::AssertionSuccess();
  // The mask drops the alpha byte, so 0xFF2040C0 is printed as 2040c0.
  return ::testing::AssertionFailure()
         << std::hex << "colour " << (actual & 0xFFFFFF) << " is not near " << (expected & 0xFFFFFF);
}

struct ClipRow {
  const char* testName;
  const char* file;
  QSize size;
  // 0: the picture changes, no colour is checked.
  QRgb colour;
  int64_t durationMs;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in failures instead
// of the bytes of the struct.
void PrintTo(const ClipRow& row, std::ostream* out) { *out << row.testName; }

class Clips : public VideoStillTest, public ::testing::WithParamInterface<ClipRow> {};

TEST_P(Clips, FirstFrameAndDurationFromTheFileAndFromTheCard) {
  const ClipRow& row = GetParam();
  const VideoStill fromFile = FromPath(row.file);
  ASSERT_TRUE(fromFile.Ok());
  EXPECT_EQ(fromFile.frame.size(), row.size);
  ASSERT_TRUE(fromFile.durationMs.has_value());
  EXPECT_NEAR(static_cast<double>(*fromFile.durationMs), static_cast<double>(row.durationMs), 100.0);
  // qRgb() sets alpha to 255, so even black is 0xFF000000 and 0 stays free to mean that no colour
  // is checked.
  if (row.colour != 0) {
    // The centre and a corner are both sampled, so a frame that was filled only in part fails one
    // of them.
    EXPECT_TRUE(NearColour(fromFile.frame.pixel(row.size.width() / 2, row.size.height() / 2), row.colour));
    EXPECT_TRUE(NearColour(fromFile.frame.pixel(0, 0), row.colour));
  }
  // The same clip read where it lies on the card: the same frame, the same duration.
  CFileNode* node = card_->Find(std::u16string(QString::fromLatin1(row.file).toStdU16String()));
  ASSERT_NE(node, nullptr);
  std::unique_ptr<NodeByteSource> source = NodeByteSource::Open(card_->Device(), node);
  ASSERT_NE(source, nullptr);
  const VideoStill fromCard = DecodeVideoStill(source.get());
  ASSERT_TRUE(fromCard.Ok());
  // Exact equality holds here, unlike for the colours above: the same decoder gets the same bytes,
  // only by another route.
  EXPECT_EQ(fromCard.frame, fromFile.frame);
  EXPECT_EQ(fromCard.durationMs, fromFile.durationMs);
  // Asked after decoding, since the reads made by the decoder are what could have set the mark.
  EXPECT_FALSE(source->Damaged());
}

INSTANTIATE_TEST_SUITE_P(
    Videos, Clips,
    ::testing::Values(ClipRow{"H264Mp4", "blue.mp4", QSize(320, 240), qRgb(0x20, 0x40, 0xC0), 3000},
                      ClipRow{"QuickTimeMov", "green.mov", QSize(160, 120), qRgb(0x30, 0xC0, 0x40), 2000},
                      // Cut to 60 %: the index still says 4 s and the first frames are whole.
                      ClipRow{"CutClipStillShowsItsStart", "cut.mp4", QSize(320, 240), 0, 4000}),
    [](const ::testing::TestParamInfo<ClipRow>& info) { return std::string(info.param.testName); });

TEST_F(VideoStillTest, FittedToTheThumbnailBox) {
  // At a height of 64 a 320x240 frame is 320 * 64 / 240 = 85.3 wide, which ends as 85.
  EXPECT_EQ(FromPath("blue.mp4", THUMBNAIL_BOX).frame.size(), QSize(85, 64));
  // Never enlarged.
  EXPECT_EQ(FromPath("green.mov", QSize(400, 400)).frame.size(), QSize(160, 120));
}

TEST_F(VideoStillTest, NoFrameWhereThereIsNone) {
  // Its index was at the end, which is gone.
  EXPECT_FALSE(FromPath("headless.mp4").Ok());
  EXPECT_FALSE(FromPath("noise.bin").Ok());
  PathByteSource missing;
  EXPECT_FALSE(missing.Open(card_->Path("no-such.mp4")));
  // A null source gives a still that is not Ok() instead of a crash.
  EXPECT_FALSE(DecodeVideoStill(nullptr).Ok());
}

// A file in two pieces around another file's clusters: every range read equals the file.
TEST_F(VideoStillTest, NodeBytesEqualTheFileAcrossItsPieces) {
  CFileNode* node = card_->Find(u"noise.bin");
  ASSERT_NE(node, nullptr);
  // With a single run no read would cross from one piece to the next, and the test would prove
  // nothing about the seam.
  ASSERT_GE(node->GetProperties()->GetDataRunList()->GetRunCount(), 2u);
  QFile file(card_->Path("noise.bin"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray truth = file.readAll();
  std::unique_ptr<NodeByteSource> source = NodeByteSource::Open(card_->Device(), node);
  ASSERT_NE(source, nullptr);
  ASSERT_EQ(source->Size(), static_cast<uint64_t>(truth.size()));
  struct Range {
    uint64_t offset;
    size_t count;
  };
  // The gap the file was written around is 200 KiB long: its first piece ends there.
  std::vector<Range> ranges{{0, 1},
                            {0, 4096},
                            {511, 2},
                            {204800 - 700, 1400},
                            {204799, 1},
                            {204800, 513},
                            {0, static_cast<size_t>(truth.size())}};
  // The fixed seed gives the same 50 ranges on every run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int i = 0; i < 50; ++i) {
    // The offset stays below the file's size, so the subtraction from truth.size() further down
    // cannot wrap. The count may be 0 or reach past the end, which covers empty and short reads.
    const uint64_t offset = random() % static_cast<uint64_t>(truth.size());
    ranges.push_back({offset, static_cast<size_t>(random() % 300000)});
  }
  // The fixed ranges aim at seams: {511, 2} takes one byte on each side of a 512-byte sector
  // boundary, and {204100, 1400} takes 700 bytes on each side of the piece boundary at 204800.
  for (const Range& range : ranges) {
    SCOPED_TRACE(testing::Message() << range.offset << "+" << range.count);
    // One byte more than asked for, filled with 0xEE, stands guard behind the range. It must still
    // be 0xEE after the read.
    std::vector<uint8_t> buffer(range.count + 1, 0xEE);
    const int64_t got = source->ReadAt(range.offset, buffer.data(), range.count);
    // A read that passes the end is short, not an error: 4096 bytes asked for 100 bytes before the
    // end must return 100.
    const size_t expected = static_cast<size_t>(std::min<uint64_t>(range.count, truth.size() - range.offset));
    ASSERT_EQ(got, static_cast<int64_t>(expected));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(buffer.data()), static_cast<qsizetype>(expected)),
              truth.mid(static_cast<qsizetype>(range.offset), static_cast<qsizetype>(expected)));
    EXPECT_EQ(buffer[expected], 0xEE) << "wrote past the count";
  }
  uint8_t byte = 0;
  EXPECT_EQ(source->ReadAt(source->Size(), &byte, 1), 0);
  EXPECT_FALSE(source->Damaged());
}

// A device whose every read fails: the bytes come back as zeros, marked damaged, and the
// decoder finds no frame instead of failing worse.
class DeadDevice : public IStorageDev {
 public:
  explicit DeadDevice(int64_t sectors) : sectors_(sectors) {}
  bool ReadSectors(void*, int64_t, int64_t) override { return false; }
  int64_t GetSectorCount() override { return sectors_; }
  int GetDeviceType() override { return 0; }

 private:
  int64_t sectors_;
};

TEST_F(VideoStillTest, UnreadableSectorsMarkTheBytesDamaged) {
  CFileNode* node = card_->Find(u"blue.mp4");
  ASSERT_NE(node, nullptr);
  // The dead device reports the real card's sector count, so the file's clusters lie within it and
  // the failing reads are the only difference.
  DeadDevice dead(card_->Device()->GetSectorCount());
  std::unique_ptr<NodeByteSource> source = NodeByteSource::Open(&dead, node);
  ASSERT_NE(source, nullptr);
  EXPECT_FALSE(DecodeVideoStill(source.get()).Ok());
  EXPECT_TRUE(source->Damaged());
}

TEST_F(VideoStillTest, TheJobDecodesOffTheCallersThread) {
  struct Row {
    const char16_t* name;
    bool frame;
  };
  for (const Row& row : {Row{u"blue.mp4", true}, Row{u"headless.mp4", false}}) {
    CFileNode* node = card_->Find(row.name);
    ASSERT_NE(node, nullptr);
    VideoStillJob job(card_->Device(), node);
    // The spy is attached before Start() so that it is there for the signal. wait() counts only
    // what arrives while it waits, so the row passes only if done comes after Start() has
    // returned.
    QSignalSpy done(&job, &VideoStillJob::done);
    job.Start();
    ASSERT_TRUE(done.wait(30000));
    EXPECT_EQ(job.Result().Ok(), row.frame);
    if (row.frame) {
      // The 3000 ms belong to blue.mp4, the one row that expects a frame. The other row shows that
      // done is also sent when decoding fails.
      ASSERT_TRUE(job.Result().durationMs.has_value());
      EXPECT_NEAR(static_cast<double>(*job.Result().durationMs), 3000.0, 100.0);
    }
  }
}

TEST_F(VideoStillTest, ThumbnailsOfClipsAreTheirFirstFrames) {
  const std::vector<CFileNode*> nodes{card_->Find(u"blue.mp4"), card_->Find(u"green.mov"),
                                      card_->Find(u"headless.mp4")};
  for (CFileNode* node : nodes) ASSERT_NE(node, nullptr);
  ThumbnailCache cache(card_->Device());
  cache.SetNodes(nodes);
  for (size_t row = 0; row < nodes.size(); ++row) cache.Request(row);
  // The count must reach all three nodes, so the clip without a frame has to be cached too, or
  // this wait would time out.
  ASSERT_TRUE(QTest::qWaitFor([&] { return cache.CachedCount() == nodes.size(); }, 30000));
  const QImage blue = cache.Lookup(0).value();
  EXPECT_EQ(blue.size(), QSize(85, 64));
  EXPECT_TRUE(NearColour(blue.pixel(40, 30), qRgb(0x20, 0x40, 0xC0)));
  const QImage green = cache.Lookup(1).value();
  EXPECT_EQ(green.size(), QSize(85, 64));
  EXPECT_TRUE(NearColour(green.pixel(40, 30), qRgb(0x30, 0xC0, 0x40)));
  // A failed clip has an entry that holds a null image, which is different from Lookup() having no
  // entry at all.
  EXPECT_TRUE(cache.Lookup(2)->isNull());
}

// The frame decides first: a duration without a frame is still a failure, and a frame without a
// duration gives an empty text.
TEST(VideoStillTexts, DurationOrTheFailure) {
  VideoStill still;
  EXPECT_EQ(VideoStillText(still), QStringLiteral("File preview fail."));
  still.durationMs = 3000;
  EXPECT_EQ(VideoStillText(still), QStringLiteral("File preview fail."));
  still.frame = QImage(QSize(4, 4), QImage::Format_RGB32);
  EXPECT_EQ(VideoStillText(still), QStringLiteral("Duration: 0:00:03"));
  still.durationMs.reset();
  EXPECT_EQ(VideoStillText(still), QString());
}

TEST(VideoNames, ByExtension) {
  for (const char* name : {"MVI_0001.MOV", "clip.mp4", "a.b.MTS", "x.mkv", "y.3gp", "z.AVI"})
    EXPECT_TRUE(IsVideoName(QString::fromLatin1(name))) << name;
  // Only the last extension counts, so "movie.mp4.txt" is no video, and "mp4" has no extension
  // because it has no dot.
  for (const char* name : {"IMG_0001.JPG", "mp4", "notes.txt", "movie.mp4.txt", ""})
    EXPECT_FALSE(IsVideoName(QString::fromLatin1(name))) << name;
}

// Milliseconds are cut off, not rounded: 5999 gives 5 seconds. 3723000 ms is 3600 + 2 * 60 + 3
// seconds, hence 1:02:03. A negative duration shows as zero.
TEST(VideoDurations, HoursMinutesSeconds) {
  EXPECT_EQ(DurationText(0), QStringLiteral("0:00:00"));
  EXPECT_EQ(DurationText(5999), QStringLiteral("0:00:05"));
  EXPECT_EQ(DurationText(65000), QStringLiteral("0:01:05"));
  EXPECT_EQ(DurationText(3723000), QStringLiteral("1:02:03"));
  EXPECT_EQ(DurationText(-4), QStringLiteral("0:00:00"));
}

}  // namespace
}  // namespace velmora
