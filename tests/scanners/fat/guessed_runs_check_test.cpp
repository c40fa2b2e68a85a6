// The check of a deleted picture's guessed clusters, where the carving pass already measured
// what lies there: a picture it measured from the first cluster to exactly the entry's size,
// in one piece, is taken as it is, without a read; anything else is read and decoded.
#include "scanners/fat/guessed_runs_check.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/memory_dev.h"

namespace velmora {
namespace {

constexpr int64_t kFirstCluster = 4;
constexpr int64_t kSectorsPerCluster = 8;
constexpr int64_t kPictureBytes = 3 * kSectorsPerCluster * SECTOR_SIZE - 100;

struct CarvedCase {
  const char* name;
  bool carved;          // the carving left a record at the picture's first sector
  int32_t typeId;       // of that record
  int64_t lengthOffBy;  // its length less the entry's size
  bool inPieces;        // the carving found it in pieces
  bool readsTheDevice;  // the check reads (decodes) the guess
};

void PrintTo(const CarvedCase& c, std::ostream* os) { *os << c.name; }

class GuessedRunsCarvedTest : public ::testing::TestWithParam<CarvedCase> {};

TEST_P(GuessedRunsCarvedTest, DecodesOnlyWhatTheCarvingDidNotMeasure) {
  const CarvedCase& c = GetParam();
  test::MemoryDev device(256);
  // A JFIF start whose scan data never decodes: only a decode can tell it is no picture.
  uint8_t* head = device.Sector(kFirstCluster * kSectorsPerCluster);
  const std::string jfif("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10);
  std::copy(jfif.begin(), jfif.end(), head);
  CRawResultSet carved;
  if (c.carved) {
    auto record = std::make_unique<CRawFileInfo>();
    record->startSector = kFirstCluster * kSectorsPerCluster;
    record->typeId = c.typeId;
    record->length = kPictureBytes - c.lengthOffBy;
    if (c.inPieces) {
      record->pieces = {RawFilePiece{record->startSector, SECTOR_SIZE},
                        RawFilePiece{record->startSector + 40, record->length - SECTOR_SIZE}};
    }
    carved.Insert(std::move(record));
  }
  GuessedRunsVolume volume;
  volume.device = &device;
  volume.dataStartSector = 0;
  volume.sectorsPerCluster = kSectorsPerCluster;
  volume.carved = &carved;
  CFATDataRunList guess;
  guess.AddRun(DataRun{kFirstCluster, 3});
  const auto runs = RecheckGuessedRuns(volume, guess, kPictureBytes);
  EXPECT_EQ(device.ReadCount() > 0, c.readsTheDevice);
  if (!c.readsTheDevice) {
    EXPECT_EQ(runs, nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(Carving, GuessedRunsCarvedTest,
                         ::testing::Values(CarvedCase{"MeasuredWholeToTheSize", true, 32, 0, false, false},
                                           CarvedCase{"NothingCarvedThere", false, 32, 0, false, true},
                                           CarvedCase{"CarvedShorter", true, 32, 1, false, true},
                                           CarvedCase{"CarvedInPieces", true, 32, 0, true, true},
                                           CarvedCase{"CarvedAsAnotherType", true, 46, 0, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora
