// Which FAT candidates the flow builds as the old volume of a card formatted again with
// another file system: made from folders alone, with two folders that agree, their data area
// inside a listed volume of another file system; the best one a volume.
#include "app/reformatted_volumes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "scanners/fat/fat_searched_partition_info.h"
#include "storage/tables/file_system_type.h"

namespace velmora {
namespace {

struct Candidate {
  int32_t type = FS_FAT32;
  uint64_t data = 9360;  // first data sector
  uint32_t flags = FCF_FROM_DIRECTORY;
  uint64_t matches = 2;  // further folders that agree
  double score = 0.9;
};

struct OldVolumeCase {
  const char* name;
  std::vector<Candidate> candidates;
  std::vector<VolumeEntry> volumes;
  bool deviceIsVolume;
  int chosen;  // index into candidates, -1 none
};

void PrintTo(const OldVolumeCase& c, std::ostream* os) { *os << c.name; }

const std::vector<VolumeEntry> kExfat = {{FS_EXFAT, 8192, 581632}};

const OldVolumeCase kCases[] = {
    {"FoldersAloneInsideExfat", {{}}, kExfat, false, 0},
    {"FoldersAloneInsideNtfs", {{}}, {{FS_NTFS, 8192, 581632}}, false, 0},
    {"WithABootSector", {{FS_FAT32, 9360, FCF_BOOT32 | FCF_FROM_DIRECTORY}}, kExfat, false, -1},
    {"WithTheBackupBootSector", {{FS_FAT32, 9360, FCF_BOOT32_BACKUP}}, kExfat, false, -1},
    {"OneFolderOnly", {{FS_FAT32, 9360, FCF_FROM_DIRECTORY, 0}}, kExfat, false, -1},
    {"ScoredZero", {{FS_FAT32, 9360, FCF_FROM_DIRECTORY, 2, 0.0}}, kExfat, false, -1},
    {"InsideAFatVolume", {{}}, {{FS_FAT32, 8192, 581632}}, false, -1},
    {"DataBeforeTheVolume", {{FS_FAT32, 8000}}, kExfat, false, -1},
    {"DataPastTheVolume", {{FS_FAT32, 8192 + 581632}}, kExfat, false, -1},
    {"TheBestOfTwo", {{FS_FAT32, 9360, FCF_FROM_DIRECTORY, 2, 0.4}, {FS_FAT16, 9000}}, kExfat, false, 1},
    {"OnTheVolumesOwnDevice", {{FS_FAT32, 1168}}, {{FS_EXFAT, 0, 581632}}, true, 0},
};

class OldFatVolumeTest : public ::testing::TestWithParam<OldVolumeCase> {};

TEST_P(OldFatVolumeTest, TakesOnlyAFolderMadeFatVolumeInsideAnotherFileSystem) {
  SearchedPartitionList found;
  for (const Candidate& c : GetParam().candidates) {
    auto info = std::make_unique<CFATSearchedPartitionInfo>();
    info->fileSystemType = c.type;
    info->foundStartSector = c.data;
    info->startSector = c.data - 1100;
    info->sectorCount = 500000;
    info->flags = c.flags;
    info->recordMatchCount = c.matches;
    info->score = c.score;
    found.push_back(std::move(info));
  }
  const auto chosen =
      OldFatVolumesInsideListedVolumes(found, GetParam().volumes, GetParam().deviceIsVolume, 581632);
  if (GetParam().chosen < 0) {
    EXPECT_TRUE(chosen.empty());
  } else {
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0], found[static_cast<size_t>(GetParam().chosen)].get());
  }
}

INSTANTIATE_TEST_SUITE_P(Candidates, OldFatVolumeTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A record of another kind (an NTFS candidate, or one without the FAT fields) is never taken.
TEST(OldFatVolumeKindTest, ARecordWithoutFatFieldsIsNotTaken) {
  auto plain = std::make_unique<CSearchedPartitionInfo>();
  plain->fileSystemType = FS_FAT32;
  plain->foundStartSector = 9360;
  plain->recordMatchCount = 5;
  plain->score = 1;
  EXPECT_FALSE(IsFatVolumeFromFoldersAlone(*plain));
}

}  // namespace
}  // namespace velmora
