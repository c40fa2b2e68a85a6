/*
 * Tests the plain copy of a file's runs from a device to a sink. A table covers the order of runs,
 * holes, cuts at the file size and extreme run values; each row lists its expected output as
 * pieces of device sectors or zeros. Separate tests look at how the copy reads, what it does with
 * unreadable sectors, and how a stop request or a failing write ends it. Data that cannot be read
 * becomes zeros so that later bytes keep their offsets.
 */
#include "filetree/recover/copy_extents.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "filetree/recover/recover_test_support.h"
#include "support/memory_dev.h"

namespace velmora {
namespace {

using test::CollectingSink;
using test::FaultyDev;
using test::MemoryDev;
using Bytes = std::vector<uint8_t>;

// Not zero, so a copy that forgets to add the volume start reads the wrong sectors and fails the
// comparison.
constexpr int64_t kVolumeStart = 4;

// The device's bytes of `sectors` sectors from `sector`.
Bytes SectorsOf(MemoryDev& dev, int64_t sector, int64_t sectors) {
  return Bytes(dev.Sector(sector), dev.Sector(sector) + sectors * SECTOR_SIZE);
}

Bytes Zeros(size_t n) { return Bytes(n, 0); }

struct ExtentCase {
  std::string name;
  int32_t sectorsPerCluster;
  std::vector<DataRun> runs;
  uint64_t size;
  // Pieces of the expected output: {first volume sector or -1 for zeros, byte count}.
  std::vector<std::pair<int64_t, size_t>> expected;
  friend void PrintTo(const ExtentCase& c, std::ostream* os) { *os << c.name; }
};

// OneRunCutAtSize has 2 sectors per cluster, so cluster 3 starts at volume sector 6 and the 2048
// bytes of the run are cut to 1500. In OverflowingClusterIsZeros a quarter of the largest 64-bit
// value times 8 no longer fits, and the run has to read as zeros. The huge run lengths must
// likewise be limited by the file size before they are multiplied.
std::vector<ExtentCase> ExtentCases() {
  return {
      {"OneRunCutAtSize", 2, {{3, 2}}, 1500, {{6, 1500}}},
      {"RunsInTheirOrder", 1, {{10, 2}, {2, 1}}, 1536, {{10, 1024}, {2, 512}}},
      {"SparseHoleIsZeros", 1, {{1, 1}, {SPARSE_RUN, 3}, {8, 1}}, 2560, {{1, 512}, {-1, 1536}, {8, 512}}},
      {"RunsEndBeforeSize", 1, {{5, 1}}, 5000, {{5, 512}}},
      {"EmptyRunsSkipped", 1, {{5, 0}, {6, -3}, {7, 1}}, 512, {{7, 512}}},
      {"LongRunInSeveralReads", 1, {{0, 300}}, 300 * 512, {{0, 300 * 512}}},
      {"RunPastTheDeviceIsZeros", 1, {{1000000, 2}}, 1024, {{-1, 1024}}},
      {"OverflowingClusterIsZeros", 8, {{std::numeric_limits<int64_t>::max() / 4, 1}}, 100, {{-1, 100}}},
      {"HugeRunLimitedBySize", 1, {{2, std::numeric_limits<int64_t>::max()}}, 700, {{2, 700}}},
      {"HugeSparseRunLimitedBySize",
       8,
       {{SPARSE_RUN, std::numeric_limits<int64_t>::max()}},
       70000,
       {{-1, 70000}}},
  };
}

class CopyExtentsTest : public testing::TestWithParam<ExtentCase> {};

TEST_P(CopyExtentsTest, WritesTheRunsInOrder) {
  const ExtentCase& c = GetParam();
  // 400 sectors behind the volume start hold the longest readable run of 300, while cluster
  // 1000000 lies far past the end.
  MemoryDev dev(kVolumeStart + 400);
  test::FillPattern(dev.Bytes().data(), dev.Bytes().size(), 1);
  auto list = std::make_unique<IDataRunList>();
  for (const DataRun& run : c.runs) list->AddRun(run);
  RecoveryContext context;
  context.device = &dev;
  context.volumeStartSector = kVolumeStart;
  context.sectorsPerCluster = c.sectorsPerCluster;
  CollectingSink sink;

  // The result is also OK when the runs end early: RunsEndBeforeSize asks for 5000 bytes and gets
  // 512 without padding.
  ASSERT_EQ(CopyExtents(list.get(), &context, &sink, c.size), RECOVER_OK);

  Bytes expected;
  for (const auto& [sector, bytes] : c.expected) {
    // Rounds up to whole sectors, so 1500 bytes give (1500 + 511) / 512 = 3 sectors, of which the
    // insert below keeps only the first 1500 bytes.
    const Bytes piece =
        sector < 0 ? Zeros(bytes) : SectorsOf(dev, kVolumeStart + sector, (bytes + 511) / 512);
    expected.insert(expected.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(bytes));
  }
  EXPECT_EQ(sink.data, expected);
  // Zeros written for holes and unreadable places count as written bytes too.
  EXPECT_EQ(context.bytesWritten, expected.size());
}

INSTANTIATE_TEST_SUITE_P(Runs, CopyExtentsTest, testing::ValuesIn(ExtentCases()),
                         [](const testing::TestParamInfo<ExtentCase>& info) { return info.param.name; });

TEST(CopyExtentsReadsTest, ReadsAtMost128SectorsAndNeverReadsSparseRuns) {
  MemoryDev dev(400);
  auto list = test::Runs({{0, 300}, {SPARSE_RUN, 1000}});
  RecoveryContext context{nullptr, &dev, 0, 1};
  CollectingSink sink;
  ASSERT_EQ(CopyExtents(list.get(), &context, &sink, 1300 * 512), RECOVER_OK);
  EXPECT_EQ(dev.ReadCount(), 3) << "128 + 128 + 44 sectors, nothing for the hole";
  // The hole costs no read but still gives 1000 sectors of output, which makes 1300 with the 300
  // that were read.
  EXPECT_EQ(sink.data.size(), 1300u * 512);
}

TEST(CopyExtentsReadsTest, UnreadableSectorsBecomeZerosAndTheLengthIsKept) {
  FaultyDev dev(64, 10, 2);  // sectors 10 and 11 cannot be read
  test::FillPattern(dev.Bytes().data(), dev.Bytes().size(), 2);
  auto list = test::Runs({{8, 8}});
  RecoveryContext context{nullptr, &dev, 0, 1};
  CollectingSink sink;
  ASSERT_EQ(CopyExtents(list.get(), &context, &sink, 8 * 512), RECOVER_OK);

  Bytes expected = SectorsOf(dev, 8, 8);
  // The run starts at sector 8, so the bad sectors 10 and 11 are the third and fourth of the
  // output. Their readable neighbours in the same run must survive.
  std::fill(expected.begin() + 2 * 512, expected.begin() + 4 * 512, 0);
  EXPECT_EQ(sink.data, expected) << "only the bad sectors are zeros";
  // Shows that the copy really ran into the bad sectors.
  EXPECT_GT(dev.FailureCount(), 0);
}

TEST(CopyExtentsReadsTest, StopFromAddBytesAbortsAtOnce) {
  MemoryDev dev(400);
  auto list = test::Runs({{0, 300}});
  test::RecordingCallback callback;
  // The first reported piece is 128 sectors long and is already in the sink when the stop arrives,
  // so it stays in the output.
  callback.stopAtAddCall = 1;
  RecoveryContext context{&callback, &dev, 0, 1};
  CollectingSink sink;
  EXPECT_EQ(CopyExtents(list.get(), &context, &sink, 300 * 512), RECOVER_ABORTED);
  EXPECT_EQ(sink.data.size(), 128u * 512) << "nothing after the piece that was answered with stop";
  EXPECT_EQ(callback.addCalls, 1);
}

TEST(CopyExtentsReadsTest, FailingWriteFailsTheFile) {
  MemoryDev dev(400);
  auto list = test::Runs({{0, 300}});
  RecoveryContext context{nullptr, &dev, 0, 1};
  CollectingSink sink;
  // The limit is far below the first piece of 128 x 512 = 65536 bytes, so the copy cannot get
  // through the run.
  sink.failAfter = 1000;
  EXPECT_EQ(CopyExtents(list.get(), &context, &sink, 300 * 512), RECOVER_FAILED);
  // A missing run list is reported as a failure, not as an empty file.
  EXPECT_EQ(CopyExtents(nullptr, &context, &sink, 10), RECOVER_FAILED);
}

}  // namespace
}  // namespace velmora
