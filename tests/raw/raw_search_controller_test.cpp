#include "raw/raw_search_controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "raw/raw_analyser_registry.h"
#include "raw/stub_analyser.h"
#include "scan/intelligent_search_controller.h"
#include "scan/raw_file_info.h"
#include "scan/scan_context.h"
#include "support/memory_dev.h"

namespace velmora::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Every sector starts with "qqqq" (no stub signature) and carries its own number.
void Number(MemoryDev& dev) {
  // Must run before Put: it overwrites the first four bytes of the sector, so a signature planted
  // earlier at offset 0 would be lost.
  for (int64_t s = 0; s < dev.GetSectorCount(); ++s) {
    // Without this filler a sector could begin with four zeros, and the search passes over such
    // sectors without asking an analyser.
    std::memcpy(dev.Sector(s), "qqqq", 4);
    StampSectorNumber(dev.Sector(s), s);
  }
}

// The caller keeps offset plus length within the sector, since nothing here checks it. Four bytes
// at offset 508 just fit, ending at byte 511.
void Put(MemoryDev& dev, int64_t sector, const std::string& bytes, int32_t offset = 0) {
  std::memcpy(dev.Sector(sector) + offset, bytes.data(), bytes.size());
}

// Holds its own copies, so a test can read it after the driver that produced the numbers is gone.
// The starts follow the iteration order of the result set.
struct ScanResult {
  SearchStatistics stats;
  std::vector<int64_t> starts;
};

// The whole-device scan, as the flow runs it, with `controller` as its only controller.
ScanResult Scan(IStorageDev& dev, CRAWSearchController& controller, CRawResultSet& set) {
  // Has to precede Run: with no result set the controller asks no analyser and the scan would come
  // back empty.
  controller.SetResultSink(&set);
  CIntelligentSearchController driver;
  driver.AddController(&controller);
  driver.SetDevice(&dev);
  // Not fatal, because gtest's ASSERT macros need a function returning void. After a failed run
  // the caller still gets whatever was recorded.
  EXPECT_TRUE(driver.Run(nullptr));
  ScanResult result{driver.GetStatistics(), {}};
  for (const auto& [start, info] : set.Records()) result.starts.push_back(start);
  return result;
}

TEST(RawSearchController, SectorsStartingWithFourZerosAreNeverOffered) {
  MemoryDev dev(40);
  Number(dev);
  for (int64_t s = 0; s < 40; ++s) {
    // Wipes the filler that Number wrote, so these four bytes alone decide that the sector is
    // passed over. The offered list stays empty below, which shows the skip happens before an
    // analyser is asked, not through a refusal.
    std::memset(dev.Sector(s), 0, 4);
    Put(dev, s, "SIG!", 4);  // would match the entry at offset 4
  }
  StubAnalyser stub(32, {{"SIG!", 4}, {"", 0}});
  StubbedController controller({&stub});
  CRawResultSet set;
  const ScanResult result = Scan(dev, controller, set);
  EXPECT_THAT(result.starts, IsEmpty());
  EXPECT_THAT(stub.offered, IsEmpty());
  EXPECT_EQ(result.stats.filesIdentifiedCount, 0u);
}

TEST(RawSearchController, EmptySelectionFindsNothing) {
  std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0};
  MemoryDev dev(64);
  for (int64_t s = 0; s < 64; ++s) std::memcpy(dev.Sector(s), jpeg.data(), jpeg.size());
  ScanContext context;  // the defaults select no type
  CRAWSearchController controller(context);
  CRawResultSet set;
  const ScanResult result = Scan(dev, controller, set);
  EXPECT_TRUE(controller.GetSignatureTable().empty());
  EXPECT_TRUE(controller.Registry().Empty());
  EXPECT_THAT(result.starts, IsEmpty());
}

TEST(RawSearchController, EverySectorThatIsClaimedGivesOneRecordAndCountsOnce) {
  MemoryDev dev(6144 + 3);
  Number(dev);  // two chunks, the second of three sectors
  const std::vector<int64_t> claimed = {0, 1, 2, 700, 6143, 6144, 6146};
  for (int64_t s : claimed) Put(dev, s, "AAAA");
  StubAnalyser stub(46, {{"AAAA", 0}});
  stub.claimedType = 46;
  stub.measure = StubAnalyser::Measure::SetLength;
  stub.measuredLength = 4096;
  StubbedController controller({&stub});
  CRawResultSet set;
  const ScanResult result = Scan(dev, controller, set);
  EXPECT_THAT(result.starts, ElementsAreArray(claimed));
  EXPECT_EQ(result.stats.filesIdentifiedCount, claimed.size());
  EXPECT_EQ(result.stats.totalFilesFound, claimed.size());
  for (const auto& [start, info] : set.Records()) {
    SCOPED_TRACE(start);
    EXPECT_EQ(info->typeId, 46);
    EXPECT_EQ(info->analyserTypeId, 46);
    EXPECT_EQ(info->analyser, &stub);
    // Files that would run past the device's end hold the sectors that are there, and end
    // where the next claimed file starts.
    const auto next = std::upper_bound(claimed.begin(), claimed.end(), start);
    const int64_t available = (6147 - start) * SECTOR_SIZE;
    const int64_t expected = 4096 < available || next == claimed.end() ? std::min<int64_t>(4096, available)
                                                                       : (*next - start) * SECTOR_SIZE;
    EXPECT_EQ(info->length, expected);
    EXPECT_EQ(info->auxBuffer, nullptr);
  }
}

// A claim does not make the search jump over the claimed sectors. The first file covers sectors 10
// to 29, yet sector 13 is still offered and gets a record of its own.
TEST(RawSearchController, FileInsideAnEarlierFileIsFoundAsWell) {
  MemoryDev dev(64);
  Number(dev);
  Put(dev, 10, "BIG!");
  Put(dev, 13, "SMAL");  // inside the 20 sectors of the first file
  StubAnalyser big(41, {{"BIG!", 0}});
  big.claimedType = 41;
  // Written while the header is checked, so the measuring step is left out for this file. The
  // small analyser writes nothing at that point and is measured afterwards.
  big.lengthOnCheck = 20 * 512;
  StubAnalyser small(32, {{"SMAL", 0}});
  small.measure = StubAnalyser::Measure::SetLength;
  small.measuredLength = 900;
  StubbedController controller({&big, &small});
  CRawResultSet set;
  const ScanResult result = Scan(dev, controller, set);
  EXPECT_THAT(result.starts, ElementsAre(10, 13));
  EXPECT_EQ(set.Find(10)->length, 20 * 512);
  EXPECT_EQ(big.measureCalls, 0) << "a length from the header is not measured again";
  EXPECT_EQ(set.Find(13)->length, 900);
  // No claimedType was set on this stub, so the record carries 32, the number it was constructed
  // with.
  EXPECT_EQ(set.Find(13)->typeId, 32);
}

// A header that claims more than the device holds proves nothing about where its file
// ends: the file ends at the next claimed file of the scan, or at the device's end after the
// last one.
TEST(RawSearchController, AFileClaimingBytesPastTheDeviceEndsAtTheNextClaimedFile) {
  MemoryDev dev(64);
  Number(dev);
  Put(dev, 10, "BIG!");
  Put(dev, 13, "SMAL");
  Put(dev, 40, "BIG!");
  StubAnalyser big(41, {{"BIG!", 0}});
  big.claimedType = 41;
  big.lengthOnCheck = 1000 * 512;
  StubAnalyser small(32, {{"SMAL", 0}});
  small.measure = StubAnalyser::Measure::SetLength;
  small.measuredLength = 900;
  StubbedController controller({&big, &small});
  CRawResultSet set;
  const ScanResult result = Scan(dev, controller, set);
  EXPECT_THAT(result.starts, ElementsAre(10, 13, 40));
  EXPECT_EQ(set.Find(10)->length, 3 * 512);
  EXPECT_EQ(set.Find(13)->length, 900);
  EXPECT_EQ(set.Find(40)->length, 24 * 512);
}

// Three entries whose signatures all match "XYZ...": which of them claims decides who is
// asked. The first entry in table order that accepts wins; later ones are not asked.
struct OrderCase {
  const char* name;
  bool firstClaims, secondClaims, thirdClaims;
  int32_t expectedType;  // 0: no record
  int expectedAsked;     // how many analysers were offered the sector
};

class ClaimOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(ClaimOrder, FirstAcceptingEntryInTableOrderClaims) {
  const OrderCase& c = GetParam();
  MemoryDev dev(8);
  Number(dev);
  Put(dev, 5, "XYZ!");
  // All three entries fit "XYZ!": two at offset 0, and "Z" at offset 2. The middle signature is
  // longer than the first and its type number is lower, so neither length nor number can be
  // mistaken for the rule that decides.
  StubAnalyser first(27, {{"XY", 0}}), second(8, {{"XYZ", 0}}), third(46, {{"Z", 2}});
  first.claims = c.firstClaims;
  first.claimedType = 27;
  second.claims = c.secondClaims;
  second.claimedType = 8;
  third.claims = c.thirdClaims;
  third.claimedType = 46;
  StubbedController controller({&first, &second, &third});
  CRawResultSet set;
  Scan(dev, controller, set);
  // Sector 5 is the one sector that matches, so an analyser adds one offer or none. When the first
  // refuses and the second accepts, the sum is 1 + 1 + 0 = 2.
  const int asked = static_cast<int>(first.offered.size() + second.offered.size() + third.offered.size());
  EXPECT_EQ(asked, c.expectedAsked);
  if (c.expectedType == 0) {
    EXPECT_TRUE(set.Empty());
  } else {
    // Fatal, because Find gives null for a sector without a record and the lines below dereference
    // it.
    ASSERT_EQ(set.Size(), 1u);
    EXPECT_EQ(set.Find(5)->typeId, c.expectedType);
    EXPECT_EQ(set.Find(5)->analyserTypeId, c.expectedType);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ClaimOrder,
                         ::testing::Values(OrderCase{"AllAccept", true, true, true, 27, 1},
                                           OrderCase{"FirstRefuses", false, true, true, 8, 2},
                                           OrderCase{"OnlyLastAccepts", false, false, true, 46, 3},
                                           OrderCase{"NoneAccepts", false, false, false, 0, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RawSearchController, WhatARefusingAnalyserWroteDoesNotReachTheNextOne) {
  MemoryDev dev(8);
  Number(dev);
  Put(dev, 2, "DOC!");
  StubAnalyser refusing(43, {{"DOC", 0}});
  refusing.claims = false;
  refusing.lengthOnCheck = 123456;  // written, then refused
  StubAnalyser accepting(20, {{"DOC!", 0}});
  accepting.claimedType = 20;
  accepting.measure = StubAnalyser::Measure::SetLength;
  accepting.measuredLength = 2048;
  StubbedController controller({&refusing, &accepting});
  CRawResultSet set;
  Scan(dev, controller, set);
  ASSERT_EQ(set.Size(), 1u);
  // The length is back at 0 before the second analyser looks. If 123456 had leaked through, the
  // file would count as already measured, and measureCalls would stay 0 instead of reaching 1.
  EXPECT_THAT(accepting.seenLengthBefore, ElementsAre(0));
  EXPECT_EQ(accepting.measureCalls, 1);
  EXPECT_EQ(set.Find(2)->length, 2048);
}

TEST(RawSearchController, ThrowingMeasurementLeavesLengthZeroAndTheScanGoesOn) {
  MemoryDev dev(16);
  Number(dev);
  Put(dev, 3, "THRW");
  Put(dev, 9, "GOOD");
  StubAnalyser thrower(32, {{"THRW", 0}});
  thrower.measure = StubAnalyser::Measure::Throw;
  StubAnalyser good(8, {{"GOOD", 0}});
  good.claimedType = 8;
  good.measure = StubAnalyser::Measure::SetLength;
  good.measuredLength = 512;
  StubbedController controller({&thrower, &good});
  CRawResultSet set;
  const ScanResult result = Scan(dev, controller, set);
  EXPECT_THAT(result.starts, ElementsAre(3, 9));
  // The claim stands although measuring failed: the record is kept and counted, with length 0.
  // Readers of the set must therefore expect records that have no length.
  EXPECT_EQ(set.Find(3)->length, 0);
  EXPECT_EQ(set.Find(9)->length, 512);
  EXPECT_EQ(result.stats.filesIdentifiedCount, 2u);
}

TEST(RawSearchController, SearchingTheSameSectorsTwiceKeepsTheFirstRecords) {
  MemoryDev dev(4);
  Number(dev);
  Put(dev, 1, "AAAA");
  StubAnalyser stub(32, {{"AAAA", 0}});
  stub.measure = StubAnalyser::Measure::SetLength;
  stub.measuredLength = 1000;
  StubbedController controller({&stub});
  CRawResultSet set;
  // Goes round the driver so that one chunk can be handed over twice within a single search.
  controller.SetResultSink(&set);
  controller.SetDevice(&dev);
  controller.BeginSearch();
  SearchStatistics stats;
  controller.SearchChunk(0, 4, &stats);
  // Makes a second measurement visible: had the record been replaced, its length would read 5
  // instead of 1000.
  stub.measuredLength = 5;
  controller.SearchChunk(0, 4, &stats);
  ASSERT_EQ(set.Size(), 1u);
  EXPECT_EQ(set.Find(1)->length, 1000);
  EXPECT_EQ(stats.filesIdentifiedCount, 1u);
  EXPECT_EQ(stub.measureCalls, 1);
}

TEST(RawSearchController, SignaturesThatWouldReachPastTheSectorNeverMatch) {
  MemoryDev dev(4);
  Number(dev);
  Put(dev, 1, "ABCD", 508);
  // "ABCDE" at 508 would need byte 512, one past the sector's last byte, although its first four
  // letters do match. "AB" at -1 would begin before the sector. Neither may lead to an offer.
  StubAnalyser stub(32, {{"ABCDE", 508}, {"AB", -1}});
  StubbedController controller({&stub});
  CRawResultSet set;
  Scan(dev, controller, set);
  EXPECT_THAT(stub.offered, IsEmpty());
  EXPECT_TRUE(set.Empty());
}

TEST(RawSearchController, FixedSlots) {
  ScanContext context;
  CRAWSearchController controller(context);
  EXPECT_EQ(controller.GetSearchKind(), SEARCH_KIND_RAW);
  for (int32_t type : {0, 1, 2, 3, 6, 7, 8}) EXPECT_FALSE(controller.HandlesFileSystem(type));
  EXPECT_EQ(controller.BuildDirectoryTree(nullptr, nullptr, 0, nullptr, nullptr, nullptr), nullptr);
  SearchedPartitionList list;
  controller.GetFoundPartitions(list);
  EXPECT_TRUE(list.empty());
  // Without a result set there is nowhere to record: nothing is asked.
  MemoryDev dev(4);
  Number(dev);
  Put(dev, 0, "AAAA");
  StubAnalyser stub(32, {{"AAAA", 0}});
  StubbedController stubbed({&stub});
  stubbed.SetDevice(&dev);
  stubbed.BeginSearch();
  SearchStatistics stats;
  EXPECT_TRUE(stubbed.SearchChunk(0, 4, &stats));
  EXPECT_THAT(stub.offered, IsEmpty());
}

// The real registry over real files laid at sector boundaries between filler sectors.
std::vector<uint8_t> ReadCorpus(const std::string& name) {
  const std::string path = std::string(VELMORA_TEST_DATA_DIR) + "/corpus/" + name;
  std::ifstream in(path, std::ios::binary);
  // Reports the missing file but carries on and returns an empty vector, so callers have to check
  // for that.
  EXPECT_TRUE(in.good()) << "missing fixture " << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(RawSearchController, RealAnalysersFindTheSelectedTypesInSelectionOrder) {
  struct Placed {
    const char* file;
    int32_t typeId;
    int64_t sector = 0;
    int64_t size = 0;
  };
  std::vector<Placed> placed = {
      {"baseline_jfif.jpg", 32}, {"info_header.bmp", 8}, {"tone.wav", 62}, {"tune.mid", 35}};
  std::vector<uint8_t> image(8 * SECTOR_SIZE, 0x5A);
  for (auto& p : placed) {
    const auto bytes = ReadCorpus(p.file);
    ASSERT_FALSE(bytes.empty());
    p.sector = static_cast<int64_t>(image.size() / SECTOR_SIZE);
    p.size = static_cast<int64_t>(bytes.size());
    image.insert(image.end(), bytes.begin(), bytes.end());
    image.resize((image.size() / SECTOR_SIZE + 3) * SECTOR_SIZE, 0x5A);
  }
  MemoryDev dev(image);
  ScanOptions options;
  options.rawTypeIds = {32, 8, 62};  // MIDI not selected
  ScanContext context(options);
  CRAWSearchController controller(context);
  CRawResultSet set;
  const ScanResult result = Scan(dev, controller, set);
  EXPECT_EQ(controller.Registry().Size(), 3u);
  for (const auto& p : placed) {
    SCOPED_TRACE(p.file);
    const CRawFileInfo* info = set.Find(p.sector);
    if (p.typeId == 35) {
      EXPECT_EQ(info, nullptr);
      continue;
    }
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->typeId, p.typeId);
    EXPECT_EQ(info->length, p.size);
  }
  EXPECT_EQ(set.Size(), 3u);
  EXPECT_EQ(result.stats.totalFilesFound, 3u);
}

class RawDiagnostics : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::filesystem::path(VELMORA_BINARY_DIR) / "raw_diagnostics_test";
    // Clears what an aborted run may have left, since one test compares the whole file and another
    // expects an empty folder.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  }
  void TearDown() override {
    // The environment outlives the fixture. Left set, the variable would still name this folder
    // for later scans in the same process.
    unsetenv(RAW_DIAGNOSTICS_VARIABLE);
    std::filesystem::remove_all(folder);
  }
  // Scans a device with claims at sectors 4 and 9 (lengths 700 and 0).
  void ScanTwoFiles() {
    MemoryDev dev(12);
    Number(dev);
    Put(dev, 4, "MEAS");
    Put(dev, 9, "NONE");
    StubAnalyser measured(40, {{"MEAS", 0}});
    measured.claimedType = 40;
    measured.lengthOnCheck = 700;
    StubAnalyser unmeasured(38, {{"NONE", 0}});
    unmeasured.claimedType = 38;
    StubbedController controller({&measured, &unmeasured});
    CRawResultSet set;
    Scan(dev, controller, set);
  }
  std::filesystem::path folder;
};

TEST_F(RawDiagnostics, ListIsWrittenIntoTheNamedFolder) {
  setenv(RAW_DIAGNOSTICS_VARIABLE, folder.c_str(), 1);
  ScanTwoFiles();
  std::ifstream in(folder / RAW_DIAGNOSTICS_FILE, std::ios::binary);
  ASSERT_TRUE(in.good());
  std::stringstream text;
  text << in.rdbuf();
  // One line per record in sector order: start sector, length in bytes, type number. A record with
  // length 0 is listed too.
  EXPECT_EQ(text.str(), "4, 700, 40\n9, 0, 38\n");
}

TEST_F(RawDiagnostics, NothingIsWrittenWithoutAnExistingFolder) {
  const auto missing = folder / "missing";
  setenv(RAW_DIAGNOSTICS_VARIABLE, missing.c_str(), 1);
  ScanTwoFiles();
  // A folder that does not exist is not created, and the scan itself still runs through.
  EXPECT_FALSE(std::filesystem::exists(missing));
  unsetenv(RAW_DIAGNOSTICS_VARIABLE);
  ScanTwoFiles();
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

}  // namespace
}  // namespace velmora::test
