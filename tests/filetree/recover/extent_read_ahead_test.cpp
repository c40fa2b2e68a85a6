// Copying a large file with its next pieces read while the previous ones are written: the
// bytes, the device requests, damage and every way of ending early must be those of the
// plain copy.
#include "filetree/recover/extent_read_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "filetree/recover/copy_extents.h"
#include "filetree/recover/extent_walk.h"
#include "filetree/recover/recover_test_support.h"
#include "filetree/recover/recover_volume.h"
#include "support/memory_dev.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::CollectingSink;
using test::FaultyDev;
using Bytes = std::vector<uint8_t>;

constexpr int64_t kVolumeStart = 4;
constexpr int32_t kSectorsPerCluster = 8;  // 4 KiB clusters
constexpr int64_t kDeviceSectors = 12000;

// A device with bad ranges that records every request and the threads that made them.
class RecordingDev : public FaultyDev {
 public:
  explicit RecordingDev(std::vector<std::pair<int64_t, int64_t>> bad = {}) : FaultyDev(kDeviceSectors, bad) {
    // Every 8 bytes tell their sector and place apart (a word at a time: the device is
    // several MiB and the sanitizer build is slow byte by byte).
    for (size_t at = 0; at + 8 <= Bytes().size(); at += 8) {
      const uint64_t word = (at / SECTOR_SIZE) * 0x9E3779B97F4A7C15ULL ^ (at % SECTOR_SIZE + 1);
      std::memcpy(Bytes().data() + at, &word, sizeof word);
    }
  }
  bool ReadSectors(void* buffer, int64_t start, int64_t count) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.emplace_back(start, count);
      threads_.push_back(std::this_thread::get_id());
    }
    return FaultyDev::ReadSectors(buffer, start, count);
  }
  std::vector<std::pair<int64_t, int64_t>> Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  bool AllFromOtherThreads() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& id : threads_) {
      if (id == std::this_thread::get_id()) return false;
    }
    return !threads_.empty();
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<int64_t, int64_t>> requests_;
  std::vector<std::thread::id> threads_;
};

// What the file holds: the walk's pieces with the device's bytes, zeros for holes, for runs
// that lie nowhere and for the `bad` sectors.
Bytes ExpectedContent(RecordingDev& dev, const std::deque<DataRun>& runs, uint64_t size,
                      const std::vector<std::pair<int64_t, int64_t>>& bad = {}) {
  Bytes out;
  ExtentWalk walk(runs, kVolumeStart, kSectorsPerCluster, size, RECOVER_SECTORS_PER_READ);
  ExtentPiece piece;
  while (walk.Next(&piece)) {
    for (uint64_t done = 0; done < piece.bytes; done += SECTOR_SIZE) {
      const size_t bytes = static_cast<size_t>(std::min<uint64_t>(SECTOR_SIZE, piece.bytes - done));
      const int64_t sector = piece.sector + static_cast<int64_t>(done / SECTOR_SIZE);
      bool zero = piece.zeros || piece.sector < 0 || sector >= dev.GetSectorCount();
      for (const auto& [first, count] : bad) zero = zero || (sector >= first && sector < first + count);
      if (zero) {
        out.insert(out.end(), bytes, 0);
      } else {
        out.insert(out.end(), dev.Sector(sector), dev.Sector(sector) + bytes);
      }
    }
  }
  return out;
}

std::deque<DataRun> ManyRuns() {
  // 90 + 70 + 200 clusters stored, a hole, a run that points nowhere (its sector overflows)
  // and one that runs past the device's end: 1.5 MiB and more to read.
  return {{100, 90}, {SPARSE_RUN, 20}, {1000, 70}, {0, 0}, {std::numeric_limits<int64_t>::max() / 4, 2},
          {1498, 3}, {400, 200}};
}

uint64_t StoredBytes(const std::deque<DataRun>& runs) {
  uint64_t bytes = 0;
  for (const DataRun& run : runs) {
    if (!run.IsSparse() && run.clusterCount > 0) {
      bytes += static_cast<uint64_t>(run.clusterCount) * kSectorsPerCluster * SECTOR_SIZE;
    }
  }
  return bytes;
}

struct Copy {
  RecoverResult result;
  CollectingSink sink;
  RecoveryContext context;
};

void CopyFile(RecordingDev& dev, const std::deque<DataRun>& runs, uint64_t size, Copy* copy,
              test::RecordingCallback* callback = nullptr) {
  IDataRunList list;
  for (const DataRun& run : runs) list.AddRun(run);
  copy->context.callback = callback;
  copy->context.device = &dev;
  copy->context.volumeStartSector = kVolumeStart;
  copy->context.sectorsPerCluster = kSectorsPerCluster;
  copy->result = CopyExtents(&list, &copy->context, &copy->sink, size);
}

struct LayoutCase {
  std::string name;
  std::deque<DataRun> runs;
  uint64_t size;
  friend void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }
};

std::vector<LayoutCase> LayoutCases() {
  const uint64_t many = StoredBytes(ManyRuns()) + 20 * 4096;
  return {
      {"OneLongRun", {{10, 600}}, 600 * 4096},
      {"OneLongRunCutMidSector", {{10, 600}}, 600 * 4096 - 700},
      {"ManyRunsWithHolesAndNowhere", ManyRuns(), many - 3000},
      {"RunsEndBeforeTheSize", {{10, 300}, {SPARSE_RUN, 2}}, 400 * 4096},
      {"HolesOnlyNeedNoReads", {{SPARSE_RUN, 1000}}, 1000 * 4096},
  };
}

class ReadAheadLayoutTest : public testing::TestWithParam<LayoutCase> {};

// Every layout copied both ways: reading each piece in turn with its writing, and reading
// ahead on the reader thread. Bytes, requests, damage and counts must be the same.
TEST_P(ReadAheadLayoutTest, SameBytesAndSameRequestsAsThePlainCopy) {
  const LayoutCase& c = GetParam();
  RecordingDev plainDev;
  Copy plain;
  plain.context.readAheadMinBytes = std::numeric_limits<uint64_t>::max();
  CopyFile(plainDev, c.runs, c.size, &plain);
  RecordingDev aheadDev;
  Copy ahead;
  ahead.context.readAheadMinBytes = 0;
  CopyFile(aheadDev, c.runs, c.size, &ahead);

  ASSERT_EQ(plain.result, RECOVER_OK);
  ASSERT_EQ(ahead.result, RECOVER_OK);
  const Bytes expected = ExpectedContent(plainDev, c.runs, c.size);
  EXPECT_EQ(plain.sink.data, expected);
  EXPECT_EQ(ahead.sink.data, expected);
  EXPECT_EQ(ahead.context.bytesWritten, expected.size());
  EXPECT_EQ(plain.context.bytesWritten, expected.size());
  EXPECT_EQ(aheadDev.Requests(), plainDev.Requests());
  if (!aheadDev.Requests().empty()) {
    EXPECT_TRUE(aheadDev.AllFromOtherThreads());
  }
  EXPECT_FALSE(plainDev.AllFromOtherThreads());
  const bool nowhere = c.name == "ManyRunsWithHolesAndNowhere";
  EXPECT_EQ(plain.context.fileDamaged, nowhere) << "only runs that lie nowhere are damage";
  EXPECT_EQ(ahead.context.fileDamaged, nowhere);
}

INSTANTIATE_TEST_SUITE_P(Layouts, ReadAheadLayoutTest, testing::ValuesIn(LayoutCases()),
                         [](const testing::TestParamInfo<LayoutCase>& info) { return info.param.name; });

TEST(ReadAheadTest, LargeFilesAreReadOnAnotherThreadSmallOnesAreNot) {
  RecordingDev large;
  Copy first;
  CopyFile(large, {{10, 600}}, 600 * 4096, &first);
  EXPECT_TRUE(large.AllFromOtherThreads());

  RecordingDev small;
  Copy second;
  CopyFile(small, {{10, 10}, {SPARSE_RUN, 1000}}, 1010 * 4096, &second);
  EXPECT_FALSE(small.AllFromOtherThreads()) << "a file with little to read is copied in turn";
  EXPECT_EQ(second.sink.data.size(), 1010u * 4096);
}

TEST(ReadAheadTest, UnreadableSectorsInTheMiddleAreZerosAndMarkTheFileDamaged) {
  const std::vector<std::pair<int64_t, int64_t>> bad = {{kVolumeStart + 8 * 1000 + 37, 5},
                                                        {kVolumeStart + 8 * 450, 1}};
  RecordingDev dev(bad);
  Copy copy;
  const uint64_t size = StoredBytes(ManyRuns());
  CopyFile(dev, ManyRuns(), size, &copy);

  ASSERT_EQ(copy.result, RECOVER_OK);
  EXPECT_EQ(copy.sink.data, ExpectedContent(dev, ManyRuns(), size, bad)) << "only the bad sectors are zeros";
  EXPECT_EQ(copy.sink.data.size(), size) << "the file keeps its length";
  EXPECT_TRUE(copy.context.fileDamaged);
  EXPECT_GT(dev.FailureCount(), 0);
}

TEST(ReadAheadTest, FailingWriteInTheMiddleStopsAtThatPieceAndIgnoresDamageReadAhead) {
  // The bad sector lies past the failing write: the reader may already have met it, but the
  // file is not damaged by data that was never written.
  RecordingDev dev({{kVolumeStart + 8 * 590, 1}});
  Copy copy;
  copy.sink.failAfter = 1000000;
  CopyFile(dev, {{10, 600}}, 600 * 4096, &copy);

  EXPECT_EQ(copy.result, RECOVER_FAILED);
  const size_t pieces = 1000000 / RECOVER_READ_BYTES;
  EXPECT_EQ(copy.sink.data.size(), pieces * RECOVER_READ_BYTES) << "whole pieces before the failing one";
  const Bytes expected = ExpectedContent(dev, {{10, 600}}, 600 * 4096);
  EXPECT_TRUE(std::equal(copy.sink.data.begin(), copy.sink.data.end(), expected.begin()));
  EXPECT_FALSE(copy.context.fileDamaged);
  EXPECT_EQ(copy.context.bytesWritten, copy.sink.data.size());
}

TEST(ReadAheadTest, StopInTheMiddleAbortsAfterThatPieceAndTheReaderStops) {
  RecordingDev dev;
  test::RecordingCallback callback;
  callback.stopAtAddCall = 5;
  Copy copy;
  CopyFile(dev, ManyRuns(), StoredBytes(ManyRuns()), &copy, &callback);

  EXPECT_EQ(copy.result, RECOVER_ABORTED);
  EXPECT_EQ(callback.addCalls, 5);
  EXPECT_EQ(copy.sink.data.size(), 5 * RECOVER_READ_BYTES) << "nothing after the piece answered with stop";
  EXPECT_LE(dev.Requests().size(), 5 + EXTENT_READ_AHEAD_SLOTS + 1)
      << "the reader runs only a few pieces ahead";
}

// Through the whole writer: a large file of many extents lands on the disk byte for byte,
// and one with a bad sector in its middle is saved whole and marked damaged.
TEST(ReadAheadTest, LargeMultiExtentFilesSavedByteForByte) {
  const int64_t badSector = kVolumeStart + 8 * 1020;
  RecordingDev dev({{badSector, 1}});
  TreePtr tree{test::MakeRoot(u"1 FAT32", 3)};
  auto* root = static_cast<CFileSystemNode*>(tree.get());
  root->SetVolumeLocation(kVolumeStart, kSectorsPerCluster);
  const std::deque<DataRun> clean = {{100, 90}, {SPARSE_RUN, 20}, {1200, 100}, {400, 200}};
  const std::deque<DataRun> damaged = {{1000, 70}, {1300, 100}};
  const uint64_t cleanSize = (90 + 20 + 100 + 200) * 4096 - 123;
  const uint64_t damagedSize = 170 * 4096;
  auto listOf = [](const std::deque<DataRun>& runs) {
    auto list = std::make_unique<IDataRunList>();
    for (const DataRun& run : runs) list->AddRun(run);
    return list;
  };
  test::AddFileWithRuns(root, u"movie.mp4", static_cast<int64_t>(cleanSize), listOf(clean));
  test::AddFileWithRuns(root, u"scratched.mov", static_cast<int64_t>(damagedSize), listOf(damaged));
  test::CheckAll(root);
  test::TempFolder dest;
  test::LogCapture log;
  test::RecordingCallback callback;
  RecoveryJob job;
  job.callback = &callback;
  job.device = &dev;
  job.root = root;
  job.destination = dest.Str();

  ASSERT_TRUE(RecoverVolume(&job));
  EXPECT_EQ(job.filesSaved, 2u);
  EXPECT_EQ(job.filesDamaged, 1u);
  EXPECT_EQ(job.bytesWritten, cleanSize + damagedSize);
  const auto asText = [](const Bytes& b) { return std::string(b.begin(), b.end()); };
  const fs::path folder = job.createdFolder;
  EXPECT_EQ(test::ReadWholeFile(folder / "movie.mp4"), asText(ExpectedContent(dev, clean, cleanSize)));
  EXPECT_EQ(test::ReadWholeFile(folder / "scratched.mov"),
            asText(ExpectedContent(dev, damaged, damagedSize, {{badSector, 1}})));
  ASSERT_EQ(job.outcomes.size(), 2u);
  EXPECT_FALSE(job.outcomes[0].damaged);
  EXPECT_TRUE(job.outcomes[1].damaged);
}

}  // namespace
}  // namespace velmora
