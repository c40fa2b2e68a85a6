// The search for the pieces of a JPEG picture, on the photos of the fragmented camera cards
// (tools/make_fragmented_cards.sh; the golden files give each photo's true clusters), and on
// cut and damaged copies of them.
#include "raw/analysers/jpeg_fragment_search.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fragmented_card.h"
#include "support/memory_dev.h"

namespace velmora::test {
namespace {

std::vector<CardPhoto> ReadPhotos(const std::string& card) { return ReadShots(card, ".JPG"); }

std::vector<CardPhoto> AllPhotos() { return ShotsOfBothCards({".JPG"}); }

class JpegPieceSearchTest : public ::testing::TestWithParam<CardPhoto> {};

TEST_P(JpegPieceSearchTest, FindsThePiecesOfTheDeletedPhoto) {
  const CardPhoto& photo = GetParam();
  const Card& card = LoadCard(photo.card);
  ASSERT_TRUE(card.error.empty()) << card.error;
  WatchedDev device(card.bytes);
  const std::vector<RawFilePiece> truth = TruePieces(card, photo);
  // Carving knows no cluster size: the search goes sector by sector.
  const JpegPieceSearchResult found =
      SearchJpegPieces(&device, truth.front().startSector, JpegPieceSearchLimits{});
  ASSERT_TRUE(found.found) << "after " << found.decodes << " decodes";
  EXPECT_EQ(found.length, photo.size);
  EXPECT_EQ(found.pieces, truth);
  EXPECT_FALSE(device.ReadOutside());
  EXPECT_TRUE(JpegPiecesDecodeWhole(&device, truth));
}

// The clusters that follow the photo's first one, as a plain contiguous guess would take
// them, hold other files: such a guess must not pass for the picture.
TEST_P(JpegPieceSearchTest, AContiguousGuessDoesNotDecode) {
  const CardPhoto& photo = GetParam();
  const Card& card = LoadCard(photo.card);
  ASSERT_TRUE(card.error.empty()) << card.error;
  MemoryDev device(card.bytes);
  const std::vector<RawFilePiece> truth = TruePieces(card, photo);
  EXPECT_FALSE(JpegPiecesDecodeWhole(&device, {RawFilePiece{truth.front().startSector, photo.size}}));
}

// Where the cluster size is known, the search steps by clusters and needs fewer decodes.
TEST_P(JpegPieceSearchTest, StepsByTheClusterSizeWhenKnown) {
  const CardPhoto& photo = GetParam();
  const Card& card = LoadCard(photo.card);
  ASSERT_TRUE(card.error.empty()) << card.error;
  MemoryDev device(card.bytes);
  const std::vector<RawFilePiece> truth = TruePieces(card, photo);
  JpegPieceSearchLimits limits;
  limits.blockBytes = card.clusterSectors * SECTOR_SIZE;
  const JpegPieceSearchResult found = SearchJpegPieces(&device, truth.front().startSector, limits);
  ASSERT_TRUE(found.found);
  EXPECT_EQ(found.pieces, truth);
}

INSTANTIATE_TEST_SUITE_P(CardPhotos, JpegPieceSearchTest, ::testing::ValuesIn(AllPhotos()),
                         [](const auto& info) { return ShotTestName(info.param); });

// Damaged surroundings: what the search must give up on, within its bounds.
struct GiveUpCase {
  std::string name;
  // Changes the card bytes around the first FAT32 photo (given its true pieces), or the
  // limits; the search must then not find it.
  void (*damage)(std::vector<uint8_t>& bytes, const std::vector<RawFilePiece>& truth,
                 JpegPieceSearchLimits& limits);
};

void PrintTo(const GiveUpCase& c, std::ostream* os) { *os << c.name; }

void FillRandom(std::vector<uint8_t>& bytes, size_t from, size_t to) {
  std::mt19937 random(7);
  for (size_t i = from; i < to && i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(random());
}

const GiveUpCase kGiveUpCases[] = {
    // The card ends inside the gap: the rest of the picture is not there to find, and
    // nothing past the last sector may be read.
    {"CardEndsInTheGap",
     [](std::vector<uint8_t>& bytes, const std::vector<RawFilePiece>& truth, JpegPieceSearchLimits&) {
       bytes.resize(
           static_cast<size_t>((truth[0].startSector * SECTOR_SIZE + truth[0].length) + 3 * SECTOR_SIZE));
     }},
    // The second piece was overwritten with random data.
    {"SecondPieceOverwritten",
     [](std::vector<uint8_t>& bytes, const std::vector<RawFilePiece>& truth, JpegPieceSearchLimits&) {
       const auto from = static_cast<size_t>(truth[1].startSector * SECTOR_SIZE);
       FillRandom(bytes, from, from + static_cast<size_t>(truth[1].length));
     }},
    // Only the header survived: random data from the first scan byte on.
    {"RandomAfterTheHeader",
     [](std::vector<uint8_t>& bytes, const std::vector<RawFilePiece>& truth, JpegPieceSearchLimits&) {
       const auto from = static_cast<size_t>(truth[0].startSector * SECTOR_SIZE + 1024);
       FillRandom(bytes, from, from + (size_t{1} << 20));
     }},
    // The continuation lies further than the search looks.
    {"GapLongerThanTheLimit", [](std::vector<uint8_t>&, const std::vector<RawFilePiece>&,
                                 JpegPieceSearchLimits& limits) { limits.maxGapBytes = 2 * SECTOR_SIZE; }},
    // No decodes left.
    {"NoDecodesLeft", [](std::vector<uint8_t>&, const std::vector<RawFilePiece>&,
                         JpegPieceSearchLimits& limits) { limits.maxDecodes = 1; }},
};

class JpegPieceSearchGiveUpTest : public ::testing::TestWithParam<GiveUpCase> {};

TEST_P(JpegPieceSearchGiveUpTest, GivesUpWithinItsBounds) {
  const Card& card = LoadCard("fat32");
  ASSERT_TRUE(card.error.empty()) << card.error;
  const std::vector<CardPhoto> photos = ReadPhotos("fat32");
  ASSERT_FALSE(photos.empty());
  const std::vector<RawFilePiece> truth = TruePieces(card, photos.front());
  ASSERT_GE(truth.size(), 2u);
  std::vector<uint8_t> bytes = card.bytes;
  JpegPieceSearchLimits limits;
  limits.maxDecodes = 400;
  GetParam().damage(bytes, truth, limits);
  WatchedDev device(bytes);
  const JpegPieceSearchResult found = SearchJpegPieces(&device, truth.front().startSector, limits);
  EXPECT_FALSE(found.found);
  EXPECT_LE(found.decodes, limits.maxDecodes);
  EXPECT_FALSE(device.ReadOutside());
}

INSTANTIATE_TEST_SUITE_P(Cases, JpegPieceSearchGiveUpTest, ::testing::ValuesIn(kGiveUpCases),
                         [](const auto& info) { return info.param.name; });

// A picture in one piece needs no search, and decodes whole as it is.
TEST(JpegPieceSearch, APictureInOnePieceIsLeftAlone) {
  std::ifstream in(std::string(VELMORA_TEST_DATA_DIR) + "/corpus/baseline_jfif.jpg", std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty());
  const auto size = static_cast<int64_t>(bytes.size());
  MemoryDev device(bytes);
  EXPECT_FALSE(SearchJpegPieces(&device, 0, JpegPieceSearchLimits{}).found);
  EXPECT_TRUE(JpegPiecesDecodeWhole(&device, {RawFilePiece{0, size}}));
  EXPECT_FALSE(JpegPiecesDecodeWhole(&device, {RawFilePiece{0, size - 100}}));
}

// A deleted photo whose pieces have another deleted photo between them
// (tools/make_interleaved_card.sh): reading the free clusters after its first one runs into
// the other photo, whose clusters are as free as the gap's. With the size and the FAT's
// free clusters known, the search skips the other photo's clusters and ends on the true
// continuation; the other photo, in one piece, is left as the free clusters give it.
TEST(JpegPieceSearch, AnotherDeletedPhotoBetweenThePieces) {
  const Card& card = LoadCard("interleaved");
  ASSERT_TRUE(card.error.empty()) << card.error;
  const std::vector<CardPhoto> photos = ReadShots("interleaved", ".JPG");
  ASSERT_EQ(photos.size(), 2u);
  // FAT32: the first FAT starts after the reserved sectors; a zero entry is a free cluster.
  const size_t fat = size_t{Le(card.bytes, 14, 2)} * SECTOR_SIZE;
  JpegPieceSearchLimits limits;
  limits.isSectorUsed = [&card, fat](int64_t sector) {
    const int64_t cluster = (sector - card.clusterTwoSector) / card.clusterSectors + 2;
    return cluster < 2 || (Le(card.bytes, fat + static_cast<size_t>(cluster) * 4, 4) & 0x0FFFFFFF) != 0;
  };
  WatchedDev device(card.bytes);
  const std::vector<RawFilePiece> split = TruePieces(card, photos[0]);
  ASSERT_EQ(split.size(), 2u);
  const JpegPieceSearchResult found =
      SearchJpegPiecesInFreeBlocks(&device, split.front().startSector, photos[0].size, limits);
  ASSERT_TRUE(found.found) << "after " << found.decodes << " decodes";
  EXPECT_EQ(found.pieces, split);
  EXPECT_FALSE(JpegPiecesDecodeWhole(&device, {RawFilePiece{split.front().startSector, photos[0].size}}));
  const std::vector<RawFilePiece> whole = TruePieces(card, photos[1]);
  EXPECT_FALSE(
      SearchJpegPiecesInFreeBlocks(&device, whole.front().startSector, photos[1].size, limits).found);
  EXPECT_TRUE(JpegPiecesDecodeWhole(&device, whole));
  EXPECT_FALSE(device.ReadOutside());
}

}  // namespace
}  // namespace velmora::test
