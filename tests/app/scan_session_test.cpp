// Saved scans: the session file reads back what was written and refuses a file that is cut,
// damaged, of another format version or of another source; a tree built from a saved scan is
// the tree of the scan itself, and building it reads far less of the source.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <zlib.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/scan_and_build_flow.h"
#include "app/scan_session_data.h"
#include "app/scan_session_fuzz_entry.h"
#include "app/scan_session_store.h"
#include "app/scan_setup.h"
#include "app/source_identity.h"
#include "filetree/file_node.h"
#include "filetree/utf.h"
#include "raw/raw_type_catalogue.h"
#include "scan/raw_file_info.h"
#include "scan/scan_options.h"
#include "scan/session_codec.h"
#include "scanners/exfat/exfat_searched_partition_info.h"
#include "scanners/fat/fat_searched_partition_info.h"
#include "scanners/ntfs/searched_ntfs_partition_info.h"
#include "storage/devices/source_open.h"
#include "support/fuzz_replay.h"
#include "support/image_fixture.h"

namespace velmora {
namespace {

// The settings of this file's scans; each test sets them in its set-up.
ScanOptions& TestScanOptions() {
  static ScanOptions options;
  return options;
}

ScanSessionData SampleSession() {
  ScanSessionData data;
  data.source.sectors = 100000;
  data.source.model = "SD Reader";
  data.source.serial = "0x1234";
  data.source.sampleHash[0] = 0xAB;
  data.options.rawTypeIds = {1, 5, 77};
  data.facts.complete = true;
  data.facts.sectorsRead = 100000;
  data.facts.statistics.fatFolderCount = 12;
  data.facts.statistics.chunkCounters[3] = 9;
  data.facts.scanSeconds = 1.5;
  auto fat = std::make_unique<CFATSearchedPartitionInfo>();
  fat->fileSystemType = 2;
  fat->sectorsPerCluster = 8;
  fat->startSector = 2048;
  fat->sectorCount = 90000;
  fat->volumeLabel = Utf8ToUtf16("CARD");
  fat->flags = FCF_BOOT32 | FCF_FAT1_SEEN;
  fat->score = 1.0;
  fat->selected = 1;
  data.candidates.push_back(std::move(fat));
  auto ntfs = std::make_unique<CSearchedNTFSPartitionInfo>();
  ntfs->sectorsPerCluster = 8;
  ntfs->mftStartSector = 4096;
  ntfs->score = 0.25;
  data.candidates.push_back(std::move(ntfs));
  auto exfat = std::make_unique<CSearchedExFATPartitionInfo>();
  exfat->fileSystemType = 8;
  exfat->boot.bytesPerSectorShift = 9;
  exfat->boot.sectorsPerClusterShift = 6;
  exfat->readWithoutMainRegion = true;
  data.candidates.push_back(std::move(exfat));
  data.candidates.push_back(std::make_unique<CSearchedPartitionInfo>());
  CRawFileInfo one;
  one.startSector = 3000;
  one.length = 70000;
  one.typeId = 5;
  one.pieces = {{3000, 30000}, {5000, 40000}};
  data.carved.push_back(std::move(one));
  CRawFileInfo two;
  two.startSector = 9000;
  two.length = 512;
  two.typeId = 1;
  data.carved.push_back(std::move(two));
  data.unreadable = {{10, 5}, {500, 1}};
  data.controllers = {{SEARCH_KIND_FAT, {0, 0, 0, 0, 0, 0, 0, 0}}, {SEARCH_KIND_RAW, {}}};
  return data;
}

TEST(SessionFormat, ReadsBackWhatWasWritten) {
  const ScanSessionData data = SampleSession();
  const std::vector<uint8_t> bytes = EncodeScanSession(data);
  const ScanSessionDecode back = DecodeScanSession(bytes);
  ASSERT_TRUE(back.data) << back.error;
  EXPECT_EQ(back.data->source, data.source);
  EXPECT_EQ(back.data->options, data.options);
  EXPECT_EQ(back.data->facts.statistics, data.facts.statistics);
  EXPECT_EQ(back.data->unreadable, data.unreadable);
  EXPECT_EQ(back.data->controllers, data.controllers);
  ASSERT_EQ(back.data->candidates.size(), 4u);
  const auto* fat = dynamic_cast<const CFATSearchedPartitionInfo*>(back.data->candidates[0].get());
  ASSERT_NE(fat, nullptr);
  EXPECT_EQ(Utf16ToUtf8(fat->volumeLabel), "CARD");
  EXPECT_EQ(fat->flags, FCF_BOOT32 | FCF_FAT1_SEEN);
  const auto* ntfs = dynamic_cast<const CSearchedNTFSPartitionInfo*>(back.data->candidates[1].get());
  ASSERT_NE(ntfs, nullptr);
  EXPECT_EQ(ntfs->mftStartSector, 4096);
  EXPECT_EQ(ntfs->score, 0.25);
  const auto* exfat = dynamic_cast<const CSearchedExFATPartitionInfo*>(back.data->candidates[2].get());
  ASSERT_NE(exfat, nullptr);
  EXPECT_TRUE(exfat->readWithoutMainRegion);
  EXPECT_EQ(exfat->boot.sectorsPerClusterShift, 6);
  ASSERT_EQ(back.data->carved.size(), 2u);
  EXPECT_EQ(back.data->carved[0].pieces, data.carved[0].pieces);
  EXPECT_EQ(back.data->carved[1].length, 512);
  EXPECT_EQ(EncodeScanSession(*back.data), bytes);
}

uint32_t Crc(const uint8_t* data, size_t size) {
  return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), data, static_cast<uInt>(size)));
}

void Put32(std::vector<uint8_t>& bytes, size_t offset, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

struct DamageRow {
  const char* name;
  std::function<void(ScanSessionData&)> before;      // a change to the data before it is written
  std::function<void(std::vector<uint8_t>&)> after;  // a change to the written bytes
  const char* message;
  friend std::ostream& operator<<(std::ostream& out, const DamageRow& row) { return out << row.name; }
};

const DamageRow kDamage[] = {
    {"CutShort", nullptr, [](auto& b) { b.resize(b.size() - 1); }, "ends early"},
    {"CutInHeader", nullptr, [](auto& b) { b.resize(12); }, "not a velmora session file"},
    {"ByteAfterEnd", nullptr, [](auto& b) { b.push_back(0); }, "1 bytes after its last section"},
    {"NotASession", nullptr, [](auto& b) { b[0] = 'X'; }, "not a velmora session file"},
    {"HeaderFlipped", nullptr, [](auto& b) { b[13] ^= 1; }, "header is damaged"},
    {"OtherVersion", nullptr,
     [](auto& b) {
       Put32(b, 8, 2);
       Put32(b, 16, Crc(b.data(), 16));
     },
     "written in session format 2 by another version of velmora; this version reads format 1"},
    {"LastSectionFlipped", nullptr, [](auto& b) { b.back() ^= 0x40; },
     "section CTRL is damaged (CRC mismatch)"},
    {"SourceSectionFlipped", nullptr, [](auto& b) { b[20 + 16] ^= 1; },
     "section SRCE is damaged (CRC mismatch)"},
    {"SectionTagChanged", nullptr, [](auto& b) { b[20] = 'X'; }, "section 1 is 'XRCE' where 'SRCE' belongs"},
    {"ScoreOutOfRange", [](auto& d) { d.candidates[0]->score = 2.0; }, nullptr,
     "section CAND holds values that do not fit"},
    {"CarvedTwiceAtOneSector", [](auto& d) { d.carved[1].startSector = d.carved[0].startSector; }, nullptr,
     "section RAWF holds values that do not fit"},
    {"PiecesShortOfLength", [](auto& d) { d.carved[0].length += 1; }, nullptr,
     "section RAWF holds values that do not fit"},
    {"UnreadableOverlaps",
     [](auto& d) {
       d.unreadable = {{10, 5}, {12, 1}};
     },
     nullptr, "section UNRD holds values that do not fit"},
    {"UnreadablePastTheEnd",
     [](auto& d) {
       d.unreadable = {{99999, 2}};
     },
     nullptr, "section UNRD holds values that do not fit"},
    {"MoreReadThanTheSource", [](auto& d) { d.facts.sectorsRead = 100001; }, nullptr,
     "section PROG holds values that do not fit"},
    {"ControllerTwice", [](auto& d) { d.controllers.push_back(d.controllers.front()); }, nullptr,
     "section CTRL holds values that do not fit"},
    {"FatClusterNotAPowerOfTwo", [](auto& d) { d.candidates[0]->sectorsPerCluster = 6; }, nullptr,
     "section CAND holds values that do not fit"},
    {"ExfatClusterTooLarge",
     [](auto& d) {
       static_cast<CSearchedExFATPartitionInfo&>(*d.candidates[2]).boot.sectorsPerClusterShift = 20;
     },
     nullptr, "section CAND holds values that do not fit"},
};

class SessionDamageTest : public testing::TestWithParam<DamageRow> {};

TEST_P(SessionDamageTest, IsRefusedWhole) {
  ScanSessionData data = SampleSession();
  if (GetParam().before) GetParam().before(data);
  std::vector<uint8_t> bytes = EncodeScanSession(data);
  if (GetParam().after) GetParam().after(bytes);
  const ScanSessionDecode back = DecodeScanSession(bytes);
  EXPECT_EQ(back.data, nullptr);
  EXPECT_NE(back.error.find(GetParam().message), std::string::npos) << back.error;
}

INSTANTIATE_TEST_SUITE_P(Rows, SessionDamageTest, testing::ValuesIn(kDamage),
                         [](const testing::TestParamInfo<DamageRow>& info) {
                           return std::string(info.param.name);
                         });

TEST(SessionFuzzReplay, SessionCorpus) {
  test::ReplayFuzzCorpus("scan_session", FuzzScanSession, "tools/make_session_seeds.sh");
}

// Counts the sectors read through it.
class CountingDev : public IStorageDev {
 public:
  explicit CountingDev(IStorageDev* inner) : inner_(inner) {}
  bool ReadSectors(void* buffer, int64_t start, int64_t count) override {
    sectors += count;
    return inner_->ReadSectors(buffer, start, count);
  }
  int64_t GetSectorCount() override { return inner_->GetSectorCount(); }
  int GetDeviceType() override { return inner_->GetDeviceType(); }
  int64_t CountUnreadable(int64_t start, int64_t count) override {
    return inner_->CountUnreadable(start, count);
  }
  std::atomic<int64_t> sectors{0};

 private:
  IStorageDev* inner_;
};

// Reconstructed folders are numbered by one counter for the whole process: renumbered in the
// order they appear.
void DumpNode(CFileNode* node, int depth, std::map<std::string, size_t>& renumbered,
              std::ostringstream& out) {
  static const std::regex numbered("(#?DIR|#Dir|LOST DIR)[0-9]*");
  IFileProperties* p = node->GetProperties();
  std::string name = Utf16ToUtf8(std::u16string_view(p->GetName(), static_cast<size_t>(p->GetNameLength())));
  if (std::regex_match(name, numbered)) {
    name = "reconstructed#" + std::to_string(renumbered.try_emplace(name, renumbered.size()).first->second);
  }
  out << std::string(static_cast<size_t>(depth) * 2, ' ') << name << " size " << p->GetSize() << " attr "
      << p->GetAttributes() << " state " << int{p->GetState()};
  if (IDataRunList* runs = p->GetDataRunList()) {
    for (const DataRun& run : runs->GetRuns())
      out << " [" << run.startCluster << "+" << run.clusterCount << "]";
  }
  out << "\n";
  for (CFileNode* child = node->firstChild; child != nullptr; child = child->nextSibling)
    DumpNode(child, depth + 1, renumbered, out);
}

struct FlowPicture {
  std::string tree, candidates;
  bool scanned = true;
  int64_t sectorsRead = 0;
  uint64_t damaged = 0;
};

FlowPicture RunFlow(OpenedSource& source, ScanSessionStore* store) {
  CountingDev counting(source.device.get());
  ScanAndBuildRequest request{&counting, {}, false, false};
  request.session = store;
  ScanAndBuildResult result = RunScanAndBuild(TestScanOptions(), request, nullptr);
  FlowPicture picture;
  std::map<std::string, size_t> renumbered;
  std::ostringstream tree;
  if (result.root) DumpNode(result.root.get(), 0, renumbered, tree);
  picture.tree = tree.str();
  std::ostringstream candidates;
  for (const auto& c : result.candidates)
    candidates << c.fileSystemType << " " << c.startSector << " " << c.sectorCount << " " << c.score << " "
               << c.selected << "\n";
  picture.candidates = candidates.str();
  picture.scanned = result.scanned;
  picture.sectorsRead = counting.sectors.load();
  picture.damaged = result.damagedFiles;
  return picture;
}

struct ImageRow {
  const char* name;
  const char* image;
  friend std::ostream& operator<<(std::ostream& out, const ImageRow& row) { return out << row.name; }
};

class SessionFlowTest : public testing::TestWithParam<ImageRow> {
 protected:
  void SetUp() override {
    TestScanOptions() = ScanOptions{};
    TestScanOptions().rawTypeIds = RawTypeCatalogue::Instance().AllTypeIds();
    // A parameterised test's name holds a '/': one folder of its own, made by mkdtemp.
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-session-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::filesystem::path folder_;
};

TEST_P(SessionFlowTest, SavedScanBuildsTheSameTreeReadingLess) {
  test::ImageFixture image(GetParam().image);
  ASSERT_TRUE(image.Ok()) << image.Error();
  SourceOpenResult opened = OpenSource(image.Path());
  ASSERT_TRUE(opened.ok) << opened.message;
  const std::string path = (folder_ / "card.session").string();
  const SourceIdentity identity = ComputeSourceIdentity(opened.source.device.get(), image.Path());

  ScanSessionStore first(path, identity, TestScanOptions(), opened.source.rescue);
  ASSERT_EQ(first.Open(), "");
  EXPECT_FALSE(first.HasSavedScan());
  const FlowPicture direct = RunFlow(opened.source, &first);
  ASSERT_EQ(first.SaveError(), "");
  ASSERT_TRUE(std::filesystem::exists(path));
  EXPECT_TRUE(direct.scanned);

  ScanSessionStore second(path, identity, TestScanOptions(), opened.source.rescue);
  ASSERT_EQ(second.Open(), "");
  ASSERT_TRUE(second.SavedScanComplete());
  const FlowPicture restored = RunFlow(opened.source, &second);
  EXPECT_FALSE(restored.scanned);
  EXPECT_EQ(restored.candidates, direct.candidates);
  EXPECT_EQ(restored.tree, direct.tree);
  EXPECT_EQ(restored.damaged, direct.damaged);
  EXPECT_NE(direct.tree, "");
  // The whole pass is not read again: only what the tree builds look at.
  EXPECT_LT(restored.sectorsRead, direct.sectorsRead);
}

const ImageRow kImages[] = {
    {"CardFat16", "fat/card_fat16.img.gz"},
    {"ZeroedFat32", "fat/zeroed_fat32.img.gz"},
    {"ReformattedFat16", "fat/reformatted_fat16.img.gz"},
    {"NtfsFiles", "ntfs/ntfs_files.img.gz"},
    {"NtfsZeroedBoot", "ntfs/ntfs_zeroed_boot.img.gz"},
    {"ExfatMbr", "exfat/exfat_mbr.img.gz"},
    {"ExfatZeroed", "exfat/exfat_zeroed.img.gz"},
    {"RawCorpus", "carving/raw_corpus.img.gz"},
    {"DemoCard", "demo/card.img.gz"},
};

INSTANTIATE_TEST_SUITE_P(TestImages, SessionFlowTest, testing::ValuesIn(kImages),
                         [](const testing::TestParamInfo<ImageRow>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(SessionFlowTest, SessionOfAnotherSourceIsRefused) {
  test::ImageFixture image("demo/card.img.gz");
  test::ImageFixture other("fat/card_fat16.img.gz");
  ASSERT_TRUE(image.Ok() && other.Ok());
  SourceOpenResult opened = OpenSource(image.Path());
  SourceOpenResult otherOpened = OpenSource(other.Path());
  ASSERT_TRUE(opened.ok && otherOpened.ok);
  const std::string path = (folder_ / "card.session").string();
  ScanSessionStore first(path, ComputeSourceIdentity(opened.source.device.get(), ""), TestScanOptions(),
                         nullptr);
  ASSERT_EQ(first.Open(), "");
  RunFlow(opened.source, &first);
  const auto before = std::filesystem::last_write_time(path);

  SourceIdentity otherIdentity = ComputeSourceIdentity(otherOpened.source.device.get(), "");
  ScanSessionStore wrong(path, otherIdentity, TestScanOptions(), nullptr);
  EXPECT_NE(wrong.Open().find("cannot be used: it is the scan of a"), std::string::npos);
  // Same size, other contents.
  otherIdentity = ComputeSourceIdentity(opened.source.device.get(), "");
  otherIdentity.sampleHash[5] ^= 1;
  ScanSessionStore sameSize(path, otherIdentity, TestScanOptions(), nullptr);
  EXPECT_NE(sameSize.Open().find("another source of the same size"), std::string::npos);
  // A refused session is neither used nor overwritten.
  const FlowPicture run = RunFlow(opened.source, &sameSize);
  EXPECT_TRUE(run.scanned);
  EXPECT_EQ(std::filesystem::last_write_time(path), before);
  // Other scan options.
  ScanOptions fewer = TestScanOptions();
  fewer.rawTypeIds.resize(1);
  ScanSessionStore otherTypes(path, ComputeSourceIdentity(opened.source.device.get(), ""), fewer, nullptr);
  EXPECT_NE(otherTypes.Open().find("other scan options (--types)"), std::string::npos);
}

}  // namespace
}  // namespace velmora
