// The save flow both faces use, into destinations that fail under it: a file system that
// fills up, and one that runs out of inodes so that folders cannot be made. Whatever
// happens, report.json under its real name parses and lists each failed file once, by the
// absolute path it was meant to have; the counts add up to the files checked.
#include "app/save_flow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "app/scan_and_build_flow.h"
#include "app/scan_setup.h"
#include "filetree/file_system_node.h"
#include "platform/scratch_tmpfs.h"
#include "platform/unique_name.h"
#include "raw/raw_type_catalogue.h"
#include "scan/scan_options.h"
#include "storage/devices/source_open.h"
#include "support/image_fixture.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// A card image: one of tests/data, or one that a script in tools/ makes at test time.
class CardImage {
 public:
  explicit CardImage(const std::string& fixture) : fixture_(std::make_unique<test::ImageFixture>(fixture)) {
    if (!fixture_->Ok()) error_ = fixture_->Error();
    path_ = fixture_->Path();
  }
  // tools/make_fat_many_files.sh IMAGE FILES_PER_FOLDER: 400 folders, the same file names in each.
  explicit CardImage(int filesPerFolder) {
    folder_ = fs::temp_directory_path() / test::UniqueName("velmora-flow-card");
    fs::create_directories(folder_);
    path_ = (folder_ / "card.img").string();
    const std::string command = "bash " VELMORA_SOURCE_DIR "/tools/make_fat_many_files.sh '" + path_ + "' " +
                                std::to_string(filesPerFolder) + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) error_ = "cannot make the card: " + command;
  }
  ~CardImage() {
    std::error_code ignored;
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
  }
  const std::string& Path() const { return path_; }
  const std::string& Error() const { return error_; }

 private:
  std::unique_ptr<test::ImageFixture> fixture_;
  fs::path folder_;
  std::string path_;
  std::string error_;
};

// The found tree of a card, every file checked.
struct ScannedCard {
  SourceOpenResult opened;
  std::unique_ptr<IStorageDev> wrapped;  // what the card is read through, when not the source itself
  TreePtr tree;
  uint64_t checkedFiles = 0;
  IStorageDev* Device() const { return wrapped ? wrapped.get() : opened.source.device.get(); }
};

// Wraps the opened source, e.g. to make sectors of it unreadable.
using DeviceWrap = std::function<std::unique_ptr<IStorageDev>(IStorageDev*)>;

std::unique_ptr<ScannedCard> Scan(const std::string& image, const DeviceWrap& wrap = {}) {
  auto card = std::make_unique<ScannedCard>();
  card->opened = OpenSource(image);
  if (!card->opened.ok) return nullptr;
  if (wrap) card->wrapped = wrap(card->opened.source.device.get());
  ScanOptions options;
  options.rawEnabled = false;
  options.rawTypeIds = RawTypeCatalogue::Instance().AllTypeIds();
  ScanAndBuildRequest request;
  request.device = card->Device();
  request.buildUnmatched = true;  // a bare volume: the found one is built
  ScanAndBuildResult result = RunScanAndBuild(options, request, nullptr);
  if (!result.root || result.root->firstChild == nullptr) return nullptr;
  card->tree = std::move(result.root);
  auto* root = static_cast<CFileSystemNode*>(card->tree.get());
  root->ApplyCheckState(root, false, CHECK_FULL);
  CheckCounters counters;
  root->GetCheckCounters(&counters);
  card->checkedFiles = counters.checkedFileCount;
  return card;
}

SaveResult Save(ScannedCard& card, const std::string& destination, const std::string& source,
                bool cardOrder = true, int workers = 0) {
  SaveRequest request;
  request.root = card.tree.get();
  request.device = card.Device();
  request.destination = destination;
  request.source = source;
  request.cardOrder = cardOrder;
  request.saveWorkers = workers;
  return SaveCheckedFiles(request, nullptr);
}

nlohmann::ordered_json ReadJson(const std::string& path) {
  std::ifstream in(path);
  return nlohmann::ordered_json::parse(in, nullptr, false);
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What every save must leave, however the destination failed it.
void ExpectSoundReport(const SaveResult& saved, const ScannedCard& card, const fs::path& destination) {
  ASSERT_TRUE(saved.report) << saved.reportError;
  const nlohmann::ordered_json report = ReadJson(saved.report->json);
  ASSERT_FALSE(report.is_discarded()) << ReadText(saved.report->json);
  const uint64_t leftOut = report.contains("entriesLeftOut") ? report["entriesLeftOut"].get<uint64_t>() : 0;
  EXPECT_EQ(leftOut, saved.reportEntriesLeftOut);
  EXPECT_EQ(report["files"].size() + report["failed"].size() + leftOut, card.checkedFiles);
  EXPECT_EQ(saved.summary.filesSaved + saved.summary.filesFailed, card.checkedFiles);
  EXPECT_EQ(saved.summary.failures.size(), saved.summary.filesFailed);
  std::set<std::string> paths;
  for (const auto& [path, reason] : saved.summary.failures) {
    EXPECT_TRUE(fs::path(path).is_absolute()) << path;
    EXPECT_TRUE(paths.insert(path).second) << "listed twice: " << path;
    EXPECT_FALSE(reason.empty()) << path;
  }
  std::set<std::string> reported;
  for (const auto& failed : report["failed"]) {
    const std::string path = failed["path"].get<std::string>();
    EXPECT_TRUE(fs::path(path).is_absolute()) << path;
    EXPECT_TRUE(reported.insert(path).second) << "listed twice in the report: " << path;
    EXPECT_TRUE(paths.count(path)) << path;
  }
  const std::string csv = ReadText(saved.report->csv);
  EXPECT_TRUE(csv.ends_with("\r\n"));
  // Nothing of the report's making is left beside it.
  for (const auto& entry : fs::directory_iterator(destination)) {
    EXPECT_FALSE(entry.path().filename().string().ends_with(".part")) << entry.path();
  }
}

struct FullCase {
  const char* name;
  const char* fixture;  // below tests/data; null: the card of 400 folders
  const char* mountOptions;
};

void PrintTo(const FullCase& c, std::ostream* os) { *os << c.name; }

constexpr const char* kPhotos = "failing/card_fat32.img.gz";

class FullDestinationTest : public ::testing::TestWithParam<FullCase> {};

// The destination fills up during the save: the report is still whole and valid JSON.
TEST_P(FullDestinationTest, TheReportStaysWholeWhenTheDestinationFills) {
  const FullCase& c = GetParam();
  std::unique_ptr<CardImage> image =
      c.fixture != nullptr ? std::make_unique<CardImage>(c.fixture) : std::make_unique<CardImage>(1);
  ASSERT_TRUE(image->Error().empty()) << image->Error();
  auto card = Scan(image->Path());
  ASSERT_TRUE(card);
  test::ScratchTmpfs tmpfs(c.mountOptions);
  ASSERT_TRUE(tmpfs.ok()) << "mounting a small tmpfs needs root";
  const SaveResult saved = Save(*card, tmpfs.path(), image->Path());
  EXPECT_GT(saved.summary.filesFailed, 0u) << "the destination did not fill";
  ExpectSoundReport(saved, *card, tmpfs.path());
  const nlohmann::ordered_json report = ReadJson(saved.report->json);
  ASSERT_FALSE(report.is_discarded());
  for (const auto& failed : report["failed"]) EXPECT_EQ(failed["reason"], "No space left on device");
}

INSTANTIATE_TEST_SUITE_P(Tmpfs, FullDestinationTest,
                         ::testing::Values(FullCase{"FullBeforeTheFirstPhotoEnds", kPhotos, "size=32k"},
                                           FullCase{"FullAfterAFewPhotos", kPhotos, "size=160k"},
                                           FullCase{"FullNearTheEnd", kPhotos, "size=240k"},
                                           // Hundreds of files fail: their entries outgrow the room left.
                                           FullCase{"HundredsOfFailures", nullptr, "size=64k"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct FolderCase {
  const char* name;
  const char* mountOptions;
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class FolderCannotBeMadeTest : public ::testing::TestWithParam<FolderCase> {};

// 400 folders hold a file of the same name each. When the folders cannot be made (no inodes
// left), each file fails once, named in its own folder below the volume's, the way the
// report's original path names it; the destination was given as a relative path.
TEST_P(FolderCannotBeMadeTest, EachFileFailsOnceUnderItsOwnFolder) {
  CardImage image(1);
  ASSERT_TRUE(image.Error().empty()) << image.Error();
  auto card = Scan(image.Path());
  ASSERT_TRUE(card);
  test::ScratchTmpfs tmpfs(GetParam().mountOptions);
  ASSERT_TRUE(tmpfs.ok()) << "mounting a small tmpfs needs root";
  const std::string relative = fs::relative(tmpfs.path()).string();
  ASSERT_FALSE(fs::path(relative).is_absolute());
  const SaveResult saved = Save(*card, relative, image.Path());
  EXPECT_EQ(saved.summary.filesSaved, 0u);
  EXPECT_EQ(saved.summary.filesFailed, card->checkedFiles);
  ExpectSoundReport(saved, *card, tmpfs.path());
  const nlohmann::ordered_json report = ReadJson(saved.report->json);
  ASSERT_FALSE(report.is_discarded());
  ASSERT_EQ(report["failed"].size(), card->checkedFiles);
  for (const auto& failed : report["failed"]) {
    EXPECT_EQ(failed["path"].get<std::string>(), tmpfs.path() + failed["originalPath"].get<std::string>());
  }
}

INSTANTIATE_TEST_SUITE_P(Tmpfs, FolderCannotBeMadeTest,
                         // The report takes three inodes while the save runs (its two files and the reserve).
                         ::testing::Values(FolderCase{"NotEvenTheVolumeFolder", "size=8m,nr_inodes=4"},
                                           FolderCase{"OnlyTheVolumeFolder", "size=8m,nr_inodes=5"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The report's reserve: once the saved files have taken every byte left, the failed files'
// entries still go into the room the report kept, and the report ends whole.
TEST(SavedFilesReportTest, TheReserveHoldsTheFailedEntriesOfAFullDestination) {
  test::ScratchTmpfs tmpfs("size=1m");
  ASSERT_TRUE(tmpfs.ok()) << "mounting a small tmpfs needs root";
  SavedFilesReport report;
  std::string error;
  ASSERT_TRUE(report.Open(tmpfs.path(), "/dev/card", true, 64 << 10, &error)) << error;
  ReportEntry saved;
  saved.saved = true;
  saved.savedPath = tmpfs.path() + "/1 FAT32/a.jpg";
  saved.originalPath = "/1 FAT32/a.jpg";
  saved.state = "existing";
  report.Add(saved);
  {
    // What the save wrote until the file system was full.
    std::ofstream filler(tmpfs.path() + "/filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), block.size()) && filler.flush()) {
    }
  }
  constexpr int kFailed = 40;
  for (int i = 0; i < kFailed; ++i) {
    ReportEntry failed;
    failed.savedPath = tmpfs.path() + "/1 FAT32/f" + std::to_string(i) + ".jpg";
    failed.originalPath = "/1 FAT32/f" + std::to_string(i) + ".jpg";
    failed.state = "deleted";
    failed.reason = "No space left on device";
    report.Add(failed);
  }
  const auto paths = report.Finish(true, &error);
  ASSERT_TRUE(paths) << error;
  const nlohmann::ordered_json json = ReadJson(paths->json);
  ASSERT_FALSE(json.is_discarded()) << ReadText(paths->json);
  EXPECT_EQ(json["files"].size(), 1u);
  EXPECT_EQ(json["failed"].size(), static_cast<size_t>(kFailed));
  EXPECT_FALSE(json.contains("entriesLeftOut"));
  EXPECT_EQ(report.EntriesLeftOut(), 0u);
}

// A source whose sectors in [first, first + count) cannot be read, as a worn card's are seen
// through the rescue reader: they come back as zeros and are counted as unreadable.
class UnreadableSectors : public IStorageDev {
 public:
  UnreadableSectors(IStorageDev* inner, int64_t first, int64_t count)
      : inner_(inner), first_(first), count_(count) {}
  bool ReadSectors(void* buffer, int64_t start, int64_t count) override {
    if (!inner_->ReadSectors(buffer, start, count)) return false;
    const int64_t from = std::max(start, first_);
    const int64_t to = std::min(start + count, first_ + count_);
    if (from < to) {
      std::memset(static_cast<uint8_t*>(buffer) + (from - start) * SECTOR_SIZE, 0,
                  static_cast<size_t>((to - from) * SECTOR_SIZE));
    }
    return true;
  }
  int64_t CountUnreadable(int64_t start, int64_t count) override {
    return std::max<int64_t>(0, std::min(start + count, first_ + count_) - std::max(start, first_));
  }
  int64_t GetSectorCount() override { return inner_->GetSectorCount(); }
  int GetDeviceType() override { return inner_->GetDeviceType(); }

 private:
  IStorageDev* inner_;
  int64_t first_;
  int64_t count_;
};

// What a save left: every file below the destination by its path there and its content's
// SHA-256, and the report's entries with the destination taken out of their paths.
struct SavedTree {
  std::map<std::string, std::string> files;
  nlohmann::ordered_json saved;
  nlohmann::ordered_json failed;
  std::string csv;
};

std::string Relative(std::string text, const std::string& destination) {
  const std::string stand = "DEST";
  for (size_t at = text.find(destination); at != std::string::npos;
       at = text.find(destination, at + stand.size())) {
    text.replace(at, destination.size(), stand);
  }
  return text;
}

SavedTree ReadSaved(const SaveResult& result, const fs::path& destination) {
  SavedTree tree;
  for (const auto& entry : fs::recursive_directory_iterator(destination)) {
    if (!entry.is_regular_file()) continue;
    const std::string relative = fs::relative(entry.path(), destination).string();
    if (relative.starts_with("report")) continue;
    tree.files[relative] = Sha256OfFile(entry.path().string());
  }
  if (!result.report) return tree;
  const nlohmann::ordered_json report = ReadJson(result.report->json);
  tree.saved = nlohmann::ordered_json::parse(Relative(report["files"].dump(), destination.string()));
  tree.failed = nlohmann::ordered_json::parse(Relative(report["failed"].dump(), destination.string()));
  tree.csv = Relative(ReadText(result.report->csv), destination.string());
  return tree;
}

struct OrderCase {
  const char* name;
  const char* fixture;      // below tests/data; null: the card of 400 folders
  int64_t unreadableFirst;  // sectors that cannot be read, from here; -1 for none
  int64_t unreadableCount;
  double keptShare;  // the source is cut to this share of its size; 1 keeps it whole
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class CardOrderSaveTest : public ::testing::TestWithParam<OrderCase> {};

// Saving in the order the files lie on the card, on two workers, leaves the files, names,
// contents, verdicts and report of the plain folder-by-folder walk on one thread; and every
// SHA-256 the report gives, taken as the file was written, is that of the saved file read back.
TEST_P(CardOrderSaveTest, LeavesWhatTheFolderWalkLeaves) {
  const OrderCase& c = GetParam();
  std::unique_ptr<CardImage> image =
      c.fixture != nullptr ? std::make_unique<CardImage>(c.fixture) : std::make_unique<CardImage>(3);
  ASSERT_TRUE(image->Error().empty()) << image->Error();
  const fs::path folder = fs::temp_directory_path() / test::UniqueName("velmora-card-order");
  fs::create_directories(folder / "walk");
  fs::create_directories(folder / "card");
  std::string source = image->Path();
  if (c.keptShare < 1) {
    source = (folder / "cut.img").string();
    fs::copy_file(image->Path(), source);
    const auto size = fs::file_size(source);
    fs::resize_file(source, static_cast<uintmax_t>(static_cast<double>(size) * c.keptShare) / 512 * 512);
  }
  DeviceWrap wrap;
  if (c.unreadableFirst >= 0) {
    wrap = [&c](IStorageDev* inner) {
      return std::make_unique<UnreadableSectors>(inner, c.unreadableFirst, c.unreadableCount);
    };
  }
  auto card = Scan(source, wrap);
  ASSERT_TRUE(card);
  const SaveResult walked = Save(*card, (folder / "walk").string(), source, false, 1);
  const SaveResult inOrder = Save(*card, (folder / "card").string(), source, true, 2);
  const SavedTree a = ReadSaved(walked, folder / "walk");
  const SavedTree b = ReadSaved(inOrder, folder / "card");
  EXPECT_GT(a.files.size(), 0u);
  // Bad sectors in a photo leave it damaged, which both saves must say alike.
  if (c.unreadableFirst >= 0) {
    EXPECT_GT(walked.summary.filesDamaged, 0u);
  }
  EXPECT_EQ(a.files, b.files);
  EXPECT_EQ(a.saved, b.saved);
  EXPECT_EQ(a.failed, b.failed);
  EXPECT_EQ(a.csv, b.csv);
  EXPECT_EQ(walked.summary.filesSaved, inOrder.summary.filesSaved);
  EXPECT_EQ(walked.summary.filesDamaged, inOrder.summary.filesDamaged);
  EXPECT_EQ(walked.summary.filesFailed, inOrder.summary.filesFailed);
  EXPECT_EQ(walked.summary.bytesSaved, inOrder.summary.bytesSaved);
  for (const auto& entry : b.saved) {
    const fs::path saved =
        folder / "card" / fs::path(entry["savedPath"].get<std::string>()).lexically_relative("DEST");
    EXPECT_EQ(entry["sha256"].get<std::string>(), Sha256OfFile(saved.string())) << saved;
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

INSTANTIATE_TEST_SUITE_P(
    Cards, CardOrderSaveTest,
    ::testing::Values(OrderCase{"Fat32Photos", kPhotos, -1, 0, 1.0},
                      // 400 folders that hold files of the same names: the numbered variants.
                      OrderCase{"FoldersOfTheSameNames", nullptr, -1, 0, 1.0},
                      OrderCase{"ExfatFolders", "failing/folder_exfat.img.gz", -1, 0, 1.0},
                      OrderCase{"Fat16Folders", "failing/folder_fat16.img.gz", -1, 0, 1.0},
                      OrderCase{"UnreadableSectors", kPhotos, 3330, 64, 1.0},
                      OrderCase{"CutSource", kPhotos, -1, 0, 0.05}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora
