// The searches for the pieces of a movie (its sample tables) and of a WAV recording (the
// course of its samples), on the clips and recordings of the fragmented camera cards, on
// damaged copies of them, and on whole files made by real tools that must be left alone.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "fragmented_card.h"
#include "raw/analysers/movie_piece_search.h"
#include "raw/analysers/wave_piece_search.h"
#include "support/memory_dev.h"

namespace velmora::test {
namespace {

bool IsMovie(const CardPhoto& shot) { return !shot.name.ends_with(".WAV"); }

// Either search on the shot, from its first sector, stepping by `blockBytes`.
struct Found {
  bool found = false;
  std::vector<RawFilePiece> pieces;
  int64_t length = 0;
};

Found Search(IStorageDev& device, const CardPhoto& shot, int64_t startSector, int64_t blockBytes) {
  if (IsMovie(shot)) {
    MoviePieceSearchLimits limits;
    limits.blockBytes = blockBytes;
    const MoviePieceSearchResult r = SearchMoviePieces(&device, startSector, limits);
    return {r.found, r.pieces, r.length};
  }
  WavePieceSearchLimits limits;
  limits.blockBytes = blockBytes;
  const WavePieceSearchResult r = SearchWavePieces(&device, startSector, shot.size, limits);
  return {r.found, r.pieces, r.length};
}

class MediaPieceSearchTest : public ::testing::TestWithParam<CardPhoto> {};

// Carving knows no cluster size: the search goes sector by sector.
TEST_P(MediaPieceSearchTest, FindsThePiecesSectorBySector) {
  const CardPhoto& shot = GetParam();
  const Card& card = LoadCard(shot.card);
  ASSERT_TRUE(card.error.empty()) << card.error;
  WatchedDev device(card.bytes);
  const std::vector<RawFilePiece> truth = TruePieces(card, shot);
  const Found found = Search(device, shot, truth.front().startSector, SECTOR_SIZE);
  ASSERT_TRUE(found.found);
  EXPECT_EQ(found.length, shot.size);
  EXPECT_EQ(found.pieces, truth);
  EXPECT_FALSE(device.ReadOutside());
}

TEST_P(MediaPieceSearchTest, StepsByTheClusterSizeWhenKnown) {
  const CardPhoto& shot = GetParam();
  const Card& card = LoadCard(shot.card);
  ASSERT_TRUE(card.error.empty()) << card.error;
  MemoryDev device(card.bytes);
  const std::vector<RawFilePiece> truth = TruePieces(card, shot);
  const Found found = Search(device, shot, truth.front().startSector, card.clusterSectors * SECTOR_SIZE);
  ASSERT_TRUE(found.found);
  EXPECT_EQ(found.pieces, truth);
}

INSTANTIATE_TEST_SUITE_P(CardShots, MediaPieceSearchTest,
                         ::testing::ValuesIn(ShotsOfBothCards({".MP4", ".MOV", ".WAV"})),
                         [](const auto& info) { return ShotTestName(info.param); });

void FillRandom(std::vector<uint8_t>& bytes, size_t from, size_t to) {
  std::mt19937 random(11);
  for (size_t i = from; i < to && i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(random());
}

// Damage around a shot of the FAT32 card, given its true pieces: the search must then give
// up, without reading past the device.
struct GiveUpCase {
  std::string name;
  std::string shot;  // file name on the card
  void (*damage)(std::vector<uint8_t>& bytes, const std::vector<RawFilePiece>& truth);
};

void PrintTo(const GiveUpCase& c, std::ostream* os) { *os << c.name; }

size_t ByteOf(const RawFilePiece& piece) { return static_cast<size_t>(piece.startSector * SECTOR_SIZE); }

const GiveUpCase kGiveUpCases[] = {
    // The card ends in the gap: neither the rest of the media data nor the movie box is there.
    {"MovieCardEndsInTheGap", "MOV_0106.MOV",
     [](std::vector<uint8_t>& bytes, const std::vector<RawFilePiece>& truth) {
       bytes.resize(ByteOf(truth[0]) + static_cast<size_t>(truth[0].length) + 3 * SECTOR_SIZE);
     }},
    // The movie box was overwritten: nothing tells where the samples lie.
    {"MovieBoxOverwritten", "MOV_0105.MP4",
     [](std::vector<uint8_t>& bytes, const std::vector<RawFilePiece>& truth) {
       const size_t end = ByteOf(truth.back()) + static_cast<size_t>(truth.back().length);
       FillRandom(bytes, end - 2400, end);
     }},
    // The middle piece of a three-piece clip was overwritten: its samples check nowhere.
    {"MovieMiddlePieceOverwritten", "MOV_0106.MOV",
     [](std::vector<uint8_t>& bytes, const std::vector<RawFilePiece>& truth) {
       FillRandom(bytes, ByteOf(truth[1]), ByteOf(truth[1]) + static_cast<size_t>(truth[1].length));
     }},
    // The second piece of a recording was overwritten with other bytes.
    {"WaveSecondPieceOverwritten", "REC_0107.WAV",
     [](std::vector<uint8_t>& bytes, const std::vector<RawFilePiece>& truth) {
       FillRandom(bytes, ByteOf(truth[1]), ByteOf(truth[1]) + static_cast<size_t>(truth[1].length));
     }},
    // The card ends in the gap of a recording.
    {"WaveCardEndsInTheGap", "REC_0108.WAV",
     [](std::vector<uint8_t>& bytes, const std::vector<RawFilePiece>& truth) {
       bytes.resize(ByteOf(truth[0]) + static_cast<size_t>(truth[0].length) + 2 * SECTOR_SIZE);
     }},
};

class MediaPieceSearchGiveUpTest : public ::testing::TestWithParam<GiveUpCase> {};

TEST_P(MediaPieceSearchGiveUpTest, GivesUpWithinItsBounds) {
  const Card& card = LoadCard("fat32");
  ASSERT_TRUE(card.error.empty()) << card.error;
  const GiveUpCase& c = GetParam();
  CardPhoto shot;
  for (const CardPhoto& s : ReadShots("fat32", "")) {
    if (s.name == c.shot) shot = s;
  }
  ASSERT_EQ(shot.name, c.shot);
  const std::vector<RawFilePiece> truth = TruePieces(card, shot);
  ASSERT_GE(truth.size(), 2u);
  std::vector<uint8_t> bytes = card.bytes;
  c.damage(bytes, truth);
  WatchedDev device(bytes);
  EXPECT_FALSE(Search(device, shot, truth.front().startSector, SECTOR_SIZE).found);
  EXPECT_FALSE(device.ReadOutside());
}

INSTANTIATE_TEST_SUITE_P(Cases, MediaPieceSearchGiveUpTest, ::testing::ValuesIn(kGiveUpCases),
                         [](const auto& info) { return info.param.name; });

// A movie's continuation is looked for no further than the limit.
TEST(MoviePieceSearch, GapLongerThanTheLimit) {
  const Card& card = LoadCard("fat32");
  ASSERT_TRUE(card.error.empty()) << card.error;
  const std::vector<CardPhoto> shots = ReadShots("fat32", ".MP4");
  ASSERT_FALSE(shots.empty());
  MemoryDev device(card.bytes);
  MoviePieceSearchLimits limits;
  limits.maxGapBytes = 2 * SECTOR_SIZE;
  EXPECT_FALSE(SearchMoviePieces(&device, TruePieces(card, shots.front()).front().startSector, limits).found);
}

// Clips and recordings in one piece, made by ffmpeg and sox, followed by random bytes as a
// card would hold another file: nothing to search, and nothing found.
class WholeMediaTest : public ::testing::TestWithParam<std::string> {};

TEST_P(WholeMediaTest, AFileInOnePieceIsLeftAlone) {
  std::ifstream in(std::string(VELMORA_TEST_DATA_DIR) + "/corpus/" + GetParam(), std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty());
  const auto size = static_cast<int64_t>(bytes.size());
  bytes.resize((bytes.size() + SECTOR_SIZE - 1) / SECTOR_SIZE * SECTOR_SIZE);
  const size_t end = bytes.size();
  bytes.resize(end + 64 * SECTOR_SIZE);
  FillRandom(bytes, end, bytes.size());
  WatchedDev device(bytes);
  CardPhoto shot{"", GetParam().ends_with(".wav") ? "x.WAV" : "x.MP4", size, {}};
  EXPECT_FALSE(Search(device, shot, 0, SECTOR_SIZE).found);
  EXPECT_FALSE(device.ReadOutside());
}

INSTANTIATE_TEST_SUITE_P(Corpus, WholeMediaTest,
                         ::testing::Values("clip.mp4", "clip.mov", "clip.3gp", "moov_first.mov",
                                           "moov_first.3gp", "tone.wav", "pcm_s16_stereo.wav", "pcm_u8.wav",
                                           "ima_adpcm.wav"),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace velmora::test
