#include "storage/devices/rescue_image.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/memory_dev.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using BadList = std::vector<std::pair<int64_t, int64_t>>;

constexpr int64_t kSectors = 10000;
// Zeros in the source, to be left as a hole.
constexpr int64_t kZeroFirst = 4096;
constexpr int64_t kZeroCount = 2048;

class Folder {
 public:
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "velmora-rescue-image-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// A source whose sectors name themselves, with a stretch of zeros, failing in `bad`, and
// recording every request made of it.
class Source : public test::FaultyDev {
 public:
  explicit Source(BadList bad) : FaultyDev(kSectors, std::move(bad)) {
    auto& bytes = Bytes();
    for (int64_t s = 0; s < kSectors; ++s) {
      if (s >= kZeroFirst && s < kZeroFirst + kZeroCount) continue;
      for (int64_t i = 0; i < SECTOR_SIZE; i += 8) {
        const uint64_t value = static_cast<uint64_t>(s) * 0x9E3779B97F4A7C15ULL + i + 1;
        std::memcpy(bytes.data() + s * SECTOR_SIZE + i, &value, 8);
      }
    }
  }
  bool ReadSectors(void* buffer, int64_t start, int64_t count) override {
    requests.push_back({start, count});
    return FaultyDev::ReadSectors(buffer, start, count);
  }
  std::vector<std::pair<int64_t, int64_t>> requests;
};

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Expected(Source& source, const BadList& bad) {
  std::string out(reinterpret_cast<const char*>(source.Bytes().data()), source.Bytes().size());
  for (const auto& [first, count] : bad)
    std::memset(out.data() + first * SECTOR_SIZE, 0, static_cast<size_t>(count * SECTOR_SIZE));
  return out;
}

struct CopyRun {
  RescueImageResult result;
  int mapSaves = 0;
};

CopyRun Copy(IStorageDev& device, const fs::path& imagePath, CDdrescueMap& map, bool isNew,
             int stopAfterSteps = -1) {
  CRescueDev rescue(&device);
  platform::ImageFile image;
  EXPECT_TRUE(isNew ? image.CreateNew(imagePath.string()) : image.OpenExisting(imagePath.string()));
  CopyRun run;
  int steps = 0;
  RescueImageCallbacks callbacks;
  callbacks.progress = [&](int64_t, int64_t) { return stopAfterSteps < 0 || ++steps < stopAfterSteps; };
  callbacks.saveMap = [&] {
    ++run.mapSaves;
    return true;
  };
  run.result = CopyToRescueImage(rescue, image, map, isNew, callbacks);
  EXPECT_TRUE(image.Close());
  return run;
}

const BadList kBad = {{100, 1}, {5000, 3}, {kSectors - 1, 1}};

std::vector<MapBlock> BadBlocks(const CDdrescueMap& map) {
  std::vector<MapBlock> out;
  for (const auto& b : map.Blocks())
    if (b.status != MAP_RESCUED) out.push_back(b);
  return out;
}

TEST(RescueImage, CopiesAllButTheBadSectorsAndMapsExactlyThose) {
  Folder dir;
  Source source(kBad);
  CDdrescueMap map;
  const CopyRun run = Copy(source, dir / "card.img", map, true);
  EXPECT_EQ(run.result.end, RescueImageEnd::Done);
  EXPECT_EQ(run.result.sectorsToRead, kSectors);
  EXPECT_EQ(run.result.sectorsUnreadable, 5);
  EXPECT_EQ(run.result.sectorsRescued, kSectors - 5);
  EXPECT_GE(run.mapSaves, 1);
  EXPECT_EQ(ReadAll(dir / "card.img"), Expected(source, kBad));
  EXPECT_EQ(BadBlocks(map),
            (std::vector<MapBlock>{
                {100 * 512, 512, '-'}, {5000 * 512, 3 * 512, '-'}, {(kSectors - 1) * 512, 512, '-'}}));
  EXPECT_EQ(map.currentStatus, MAP_RESCUED);
  // The zeros of the source are a hole: the image holds fewer blocks than its length.
  struct stat st {};
  ASSERT_EQ(::stat((dir / "card.img").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, kSectors * SECTOR_SIZE);
  EXPECT_LE(st.st_blocks * 512, (kSectors - kZeroCount / 2) * SECTOR_SIZE);
}

TEST(RescueImage, ASecondRunReadsOnlyWhatIsNotRescued) {
  Folder dir;
  Source failing(kBad);
  CDdrescueMap map;
  Copy(failing, dir / "card.img", map, true);
  // The same card, still failing: only the bad sectors are asked for again.
  Source still(kBad);
  const CopyRun again = Copy(still, dir / "card.img", map, false);
  EXPECT_EQ(again.result.sectorsToRead, 5);
  EXPECT_EQ(again.result.sectorsTried, 5);
  for (const auto& [start, count] : still.requests) {
    bool inside = false;
    for (const auto& [first, n] : kBad) inside |= start >= first && start + count <= first + n;
    EXPECT_TRUE(inside) << "read " << start << "+" << count;
  }
  EXPECT_EQ(BadBlocks(map).size(), 3u);
  // The card now gives them up: the image becomes whole and the map all rescued.
  Source healed({});
  const CopyRun last = Copy(healed, dir / "card.img", map, false);
  EXPECT_EQ(last.result.sectorsRescued, 5);
  EXPECT_EQ(ReadAll(dir / "card.img"), Expected(healed, {}));
  EXPECT_EQ(map.Blocks(), (std::vector<MapBlock>{{0, kSectors * 512, '+'}}));
}

TEST(RescueImage, AStoppedCopyKeepsItsStepsAndGoesOnFromThere) {
  Folder dir;
  Source source({});
  CDdrescueMap map;
  const CopyRun first = Copy(source, dir / "card.img", map, true, 2);
  EXPECT_EQ(first.result.end, RescueImageEnd::Stopped);
  EXPECT_EQ(map.Bytes(MAP_RESCUED), 2 * RESCUE_IMAGE_CHUNK_SECTORS * SECTOR_SIZE);
  EXPECT_GE(first.mapSaves, 1);
  Source again({});
  const CopyRun second = Copy(again, dir / "card.img", map, false);
  EXPECT_EQ(second.result.sectorsTried, kSectors - 2 * RESCUE_IMAGE_CHUNK_SECTORS);
  EXPECT_EQ(again.requests.front().first, 2 * RESCUE_IMAGE_CHUNK_SECTORS);
  EXPECT_EQ(ReadAll(dir / "card.img"), Expected(source, {}));
}

TEST(RescueImage, ZerosOverwriteOtherBytesOfAnImageThatIsTakenUp) {
  Folder dir;
  Source source({});
  // The image already holds something where the source reads zeros and the map says
  // nothing was rescued.
  {
    std::ofstream out(dir / "card.img", std::ios::binary);
    out << std::string(static_cast<size_t>(kSectors * SECTOR_SIZE), 'x');
  }
  CDdrescueMap map(kSectors * SECTOR_SIZE);
  Copy(source, dir / "card.img", map, false);
  EXPECT_EQ(ReadAll(dir / "card.img"), Expected(source, {}));
}

// The bad blocks of a map made elsewhere are never asked for: any reader of the source sees
// zeros there and the unreadable record names them.
TEST(RescueImage, TheBadBlocksOfAMapAreNotReadAgain) {
  Source source(kBad);
  CDdrescueMap map(kSectors * SECTOR_SIZE);
  map.Set(0, kSectors * SECTOR_SIZE, MAP_RESCUED);
  // Byte ranges as another tool may write them: part of sector 100, sectors 5000 to 5002.
  map.Set(100 * 512 + 10, 20, MAP_BAD_SECTOR);
  map.Set(5000 * 512, 3 * 512, MAP_BAD_SECTOR);
  map.Set((kSectors - 1) * 512, 512, MAP_BAD_SECTOR);
  CRescueDev rescue(&source);
  EXPECT_EQ(MarkMapBadSectorsUnreadable(map, rescue), 5);
  std::vector<uint8_t> all(static_cast<size_t>(kSectors * SECTOR_SIZE));
  ASSERT_TRUE(rescue.ReadSectors(all.data(), 0, kSectors));
  EXPECT_EQ(source.FailureCount(), 0) << "a bad sector of the map was asked for";
  EXPECT_EQ(std::string(all.begin(), all.end()), Expected(source, kBad));
  EXPECT_EQ(rescue.Unreadable().TotalSectors(), 5);
}

}  // namespace
}  // namespace velmora
