// Camera cards on which deleted shots lie in two or three pieces around kept ones (made by
// tools/make_fragmented_cards.sh, whose golden files list each shot's hash and true clusters):
// `velmora recover` must bring every such shot back byte for byte under its name, and the
// tree must say that those clusters are a guess. Carving alone (--raw-only, no file system
// to say where the pieces are) must bring back the photos, clips and recordings whole too, by
// finding where each piece breaks and where the file goes on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run_velmora.h"
#include "support/image_fixture.h"
#include "support/sha256.h"
#include "temp_dir.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

struct GoldenShot {
  std::string card;  // "fat32" or "exfat"
  std::string path;  // as written by the camera, "DCIM/100FIELD/IMG_0101.JPG"
  int64_t size = 0;
  std::string sha256;  // hex
  int pieces = 0;
};

void PrintTo(const GoldenShot& s, std::ostream* os) { *os << s.card << ":" << s.path; }

std::vector<GoldenShot> ReadGolden(const std::string& card) {
  std::vector<GoldenShot> shots;
  std::ifstream in(fs::path(VELMORA_TEST_DATA_DIR) / "fragmented" / ("fragmented_" + card + ".golden.tsv"));
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    GoldenShot shot;
    shot.card = card;
    std::string size;
    std::string pieces;
    if (!std::getline(fields, shot.path, '\t') || !std::getline(fields, size, '\t') ||
        !std::getline(fields, shot.sha256, '\t') || !std::getline(fields, pieces, '\t')) {
      continue;
    }
    shot.size = std::stoll(size);
    shot.pieces = std::stoi(pieces);
    shots.push_back(shot);
  }
  return shots;
}

// The camera cards, and the FAT32 card on which another deleted photo lies between the
// pieces of one (tools/make_interleaved_card.sh): there the free clusters after the first
// one are not the photo's, and only the format check and the search that follows it bring
// the photo back.
std::vector<GoldenShot> AllShots() {
  std::vector<GoldenShot> shots;
  for (const std::string card : {"fat32", "exfat", "interleaved"}) {
    for (GoldenShot& s : ReadGolden(card)) shots.push_back(s);
  }
  return shots;
}

// One recovery per card, shared by the rows of that card.
struct RecoveredCard {
  std::unique_ptr<ImageFixture> image;
  std::unique_ptr<TempDir> out;
  CommandResult recover;
  CommandResult scan;
  nlohmann::json tree;
};

// One carving-only run per card: what it saved, by content. Kept apart from the recovery
// above, since ctest runs each row in a process of its own and a row needs only one of them.
struct CarvedCard {
  std::unique_ptr<ImageFixture> image;
  std::unique_ptr<TempDir> out;
  CommandResult carve;
  std::set<std::string> hashes;
};

const RecoveredCard& Recovered(const std::string& card) {
  static std::map<std::string, std::unique_ptr<RecoveredCard>> cache;
  auto& slot = cache[card];
  if (slot) return *slot;
  slot = std::make_unique<RecoveredCard>();
  slot->image = std::make_unique<ImageFixture>("fragmented/fragmented_" + card + ".img.gz");
  if (!slot->image->Ok()) return *slot;
  // ctest runs each row in a process of its own, several at once: the folder names the process.
  slot->out = std::make_unique<TempDir>("fragmented-" + std::to_string(::getpid()) + "-" + card);
  slot->recover =
      RunVelmora("recover " + Quote(slot->image->Path()) + " -q --to " + Quote(slot->out->Path()));
  slot->scan = RunVelmora("scan " + Quote(slot->image->Path()) + " --json -");
  if (slot->scan.status == 0) slot->tree = nlohmann::json::parse(slot->scan.out, nullptr, false);
  return *slot;
}

const CarvedCard& Carved(const std::string& card) {
  static std::map<std::string, std::unique_ptr<CarvedCard>> cache;
  auto& slot = cache[card];
  if (slot) return *slot;
  slot = std::make_unique<CarvedCard>();
  slot->image = std::make_unique<ImageFixture>("fragmented/fragmented_" + card + ".img.gz");
  if (!slot->image->Ok()) return *slot;
  slot->out = std::make_unique<TempDir>("fragmented-carved-" + std::to_string(::getpid()) + "-" + card);
  slot->carve =
      RunVelmora("recover " + Quote(slot->image->Path()) + " --raw-only -q --to " + Quote(slot->out->Path()));
  const fs::path carved = fs::path(slot->out->Path()) / "Raw Files";
  if (fs::is_directory(carved)) {
    for (const auto& entry : fs::recursive_directory_iterator(carved)) {
      if (entry.is_regular_file()) slot->hashes.insert(FileSha256Hex(entry.path()));
    }
  }
  return *slot;
}

// FAT overwrites the first byte of a deleted 8.3 name; the rest of the name stays. The
// folder's live files are all IMG_ shots, so a deleted IMG_ shot gets its letter back as a
// guess; the MOV_, REC_ and DSC_ ones keep '#'.
bool NameGuessed(const GoldenShot& shot) {
  return shot.card != "exfat" && shot.path.substr(shot.path.rfind('/') + 1).starts_with("IMG_");
}

std::string SavedPath(const GoldenShot& shot) {
  if (shot.card == "exfat") return "1 exFAT/" + shot.path;
  if (NameGuessed(shot)) return "1 FAT32/" + shot.path;
  const size_t slash = shot.path.rfind('/');
  return "1 FAT32/" + shot.path.substr(0, slash + 1) + "#" + shot.path.substr(slash + 2);
}

const nlohmann::json* FindNode(const nlohmann::json& node, const std::vector<std::string>& names, size_t at) {
  if (at == names.size()) return &node;
  if (!node.contains("children")) return nullptr;
  for (const auto& child : node["children"]) {
    if (child.value("name", "") == names[at]) return FindNode(child, names, at + 1);
  }
  return nullptr;
}

class FragmentedCardTest : public ::testing::TestWithParam<GoldenShot> {};

TEST_P(FragmentedCardTest, DeletedShotComesBackWhole) {
  const GoldenShot& shot = GetParam();
  const RecoveredCard& card = Recovered(shot.card);
  ASSERT_TRUE(card.image->Ok()) << card.image->Error();
  ASSERT_EQ(card.recover.status, 0) << card.recover.err << card.recover.out;
  const fs::path saved = fs::path(card.out->Path()) / SavedPath(shot);
  ASSERT_TRUE(fs::exists(saved)) << saved;
  EXPECT_EQ(static_cast<int64_t>(fs::file_size(saved)), shot.size);
  EXPECT_EQ(FileSha256Hex(saved), shot.sha256) << "a " << shot.pieces << "-piece shot came back wrong";
}

TEST_P(FragmentedCardTest, TreeSaysTheClustersAreAGuess) {
  const GoldenShot& shot = GetParam();
  const RecoveredCard& card = Recovered(shot.card);
  ASSERT_TRUE(card.image->Ok()) << card.image->Error();
  ASSERT_EQ(card.scan.status, 0) << card.scan.err;
  ASSERT_FALSE(card.tree.is_discarded());
  std::vector<std::string> names;
  std::istringstream parts(SavedPath(shot));
  for (std::string part; std::getline(parts, part, '/');) names.push_back(part);
  const nlohmann::json* node = FindNode(card.tree["tree"], names, 0);
  ASSERT_NE(node, nullptr) << SavedPath(shot);
  EXPECT_EQ(node->value("state", ""), "deleted");
  EXPECT_EQ(node->value("extentsGuessed", false), true);
  EXPECT_EQ(node->value("nameGuessed", false), NameGuessed(shot));
}

std::string ShotName(const ::testing::TestParamInfo<GoldenShot>& info) {
  std::string name = info.param.card + "_" + info.param.path.substr(info.param.path.rfind('/') + 1);
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Shots, FragmentedCardTest, ::testing::ValuesIn(AllShots()), ShotName);

// Carving alone must bring back every shot whole, each by what its format lets be checked
// as the pieces are joined: the photos by decoding, the clips by their sample tables, the
// recordings by the course of their samples. On the interleaved card the other deleted
// photo's data passes, for bands on end, for the rest of the split one, and without the file
// system's size and free clusters the search does not get past it: that card is left to the
// file-system rows.
std::vector<GoldenShot> CarvableShots() {
  std::vector<GoldenShot> shots;
  for (const GoldenShot& s : AllShots()) {
    if (s.card != "interleaved") shots.push_back(s);
  }
  return shots;
}

class FragmentedCardCarvingTest : public ::testing::TestWithParam<GoldenShot> {};

TEST_P(FragmentedCardCarvingTest, CarvingAloneBringsTheShotBackWhole) {
  const GoldenShot& shot = GetParam();
  const CarvedCard& card = Carved(shot.card);
  ASSERT_TRUE(card.image->Ok()) << card.image->Error();
  ASSERT_EQ(card.carve.status, 0) << card.carve.err << card.carve.out;
  EXPECT_TRUE(card.hashes.contains(shot.sha256))
      << "no carved file holds the " << shot.pieces << "-piece shot " << shot.path;
}

INSTANTIATE_TEST_SUITE_P(Shots, FragmentedCardCarvingTest, ::testing::ValuesIn(CarvableShots()), ShotName);

// A missing golden file would leave the table empty and the card untested.
TEST(FragmentedCardGolden, EveryCardListsItsShots) {
  EXPECT_FALSE(ReadGolden("fat32").empty());
  EXPECT_FALSE(ReadGolden("exfat").empty());
  EXPECT_FALSE(ReadGolden("interleaved").empty());
}

}  // namespace
}  // namespace velmora::test
