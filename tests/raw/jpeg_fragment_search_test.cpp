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

#include "support/memory_dev.h"

namespace velmora::test {
namespace {

struct CardPhoto {
  std::string card;  // "fat32" or "exfat"
  std::string name;
  int64_t size = 0;
  std::vector<std::pair<int64_t, int64_t>> clusterRuns;  // first, last
};

void PrintTo(const CardPhoto& p, std::ostream* os) { *os << p.card << ":" << p.name; }

std::vector<CardPhoto> ReadPhotos(const std::string& card) {
  std::vector<CardPhoto> photos;
  std::ifstream in(std::string(VELMORA_TEST_DATA_DIR) + "/fragmented/fragmented_" + card + ".golden.tsv");
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string path, size, sha, pieces, runs;
    if (!std::getline(fields, path, '\t') || !std::getline(fields, size, '\t') ||
        !std::getline(fields, sha, '\t') || !std::getline(fields, pieces, '\t') ||
        !std::getline(fields, runs, '\t') || !path.ends_with(".JPG")) {
      continue;
    }
    CardPhoto photo{card, path.substr(path.rfind('/') + 1), std::stoll(size), {}};
    std::istringstream runList(runs);
    for (std::string run; runList >> run;) {
      const size_t dash = run.find('-');
      photo.clusterRuns.emplace_back(std::stoll(run.substr(0, dash)), std::stoll(run.substr(dash + 1)));
    }
    photos.push_back(photo);
  }
  return photos;
}

std::vector<CardPhoto> AllPhotos() {
  std::vector<CardPhoto> photos = ReadPhotos("fat32");
  for (const CardPhoto& p : ReadPhotos("exfat")) photos.push_back(p);
  return photos;
}

constexpr size_t CARD_PREFIX_BYTES = size_t{4} << 20;

// The first CARD_PREFIX_BYTES of a card in memory, with where its clusters lie.
struct Card {
  std::vector<uint8_t> bytes;
  int64_t clusterTwoSector = 0;  // the sector of the first data cluster (number 2)
  int64_t clusterSectors = 1;
  std::string error;
};

uint32_t Le(const std::vector<uint8_t>& b, size_t at, int width) {
  uint32_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<size_t>(i)];
  return v;
}

const Card& LoadCard(const std::string& card) {
  static std::map<std::string, Card> cache;
  auto [it, fresh] = cache.try_emplace(card);
  if (!fresh) return it->second;
  Card& c = it->second;
  // The photos lie in the first megabytes of the card; reading only those keeps each row
  // (ctest runs every row in a process of its own) from unpacking the whole card.
  const std::string path = std::string(VELMORA_TEST_DATA_DIR) + "/fragmented/fragmented_" + card + ".img.gz";
  gzFile in = gzopen(path.c_str(), "rb");
  if (in == nullptr) {
    c.error = "cannot open " + path;
    return c;
  }
  c.bytes.resize(CARD_PREFIX_BYTES);
  const int got = gzread(in, c.bytes.data(), static_cast<unsigned>(c.bytes.size()));
  gzclose(in);
  c.bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
  if (c.bytes.size() < CARD_PREFIX_BYTES) {
    c.error = "short image " + path;
  } else if (card == "exfat") {
    // exFAT boot sector: cluster heap offset (sectors) at 88, log2 sectors per cluster at 109.
    c.clusterTwoSector = Le(c.bytes, 88, 4);
    c.clusterSectors = int64_t{1} << c.bytes[109];
  } else {
    // FAT32 boot sector: sectors per cluster at 13, reserved sectors at 14, FAT count at 16,
    // sectors per FAT at 36.
    c.clusterSectors = c.bytes[13];
    c.clusterTwoSector = Le(c.bytes, 14, 2) + int64_t{c.bytes[16]} * Le(c.bytes, 36, 4);
  }
  return c;
}

// The photo's true pieces as device sectors and byte lengths.
std::vector<RawFilePiece> TruePieces(const Card& card, const CardPhoto& photo) {
  std::vector<RawFilePiece> pieces;
  int64_t left = photo.size;
  for (const auto& [first, last] : photo.clusterRuns) {
    const int64_t bytes = std::min(left, (last - first + 1) * card.clusterSectors * SECTOR_SIZE);
    pieces.push_back(RawFilePiece{card.clusterTwoSector + (first - 2) * card.clusterSectors, bytes});
    left -= bytes;
  }
  return pieces;
}

// Refuses, and notes, every read that reaches past the device's last sector.
class WatchedDev : public MemoryDev {
 public:
  using MemoryDev::MemoryDev;
  bool ReadSectors(void* buffer, int64_t start, int64_t count) override {
    if (start < 0 || count < 0 || start + count > GetSectorCount()) outside_ = true;
    return MemoryDev::ReadSectors(buffer, start, count);
  }
  bool ReadOutside() const { return outside_; }

 private:
  bool outside_ = false;
};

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
                         [](const auto& info) {
                           std::string name = info.param.card + "_" + info.param.name;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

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

}  // namespace
}  // namespace velmora::test
