/*
 * Tests the copying of compressed files in two stages. First the run list is cut into units of 16
 * clusters and each unit is classified as stored, compressed or sparse. Then whole copies run from
 * a memory device into a collecting sink, and the output is compared byte by byte. The copy tests
 * place data at cluster positions, build a run list over it and state the file size, which cuts
 * the output. A recurring rule is that a full unit takes up its whole length in the output,
 * whatever its data expands to.
 */
#include "filetree/recover/copy_compressed.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "filetree/recover/compression_unit.h"
#include "filetree/recover/recover_test_support.h"
#include "support/memory_dev.h"

namespace velmora {
namespace {

using test::CollectingSink;
using test::MemoryDev;
using Bytes = std::vector<uint8_t>;
using Piece = CompressionPiece;

struct UnitCase {
  std::string name;
  std::vector<DataRun> runs;
  std::vector<std::pair<UnitKind, std::vector<Piece>>> units;
  friend void PrintTo(const UnitCase& c, std::ostream* os) { *os << c.name; }
};

// In SparseRunAcrossUnits the first unit takes 10 stored and 6 sparse clusters and ends sparse, so
// it is compressed. The second takes the 4 sparse clusters left and 12 from cluster 300, ends in
// data and is stored, and the last 4 clusters start at 312. A short last unit such as 2 + 3
// clusters is stored even though it ends sparse.
std::vector<UnitCase> UnitCases() {
  const int64_t S = SPARSE_RUN;
  return {
      {"AllStored", {{100, 16}}, {{UnitKind::kStored, {{100, 16}}}}},
      {"CompressedEndsSparse", {{100, 4}, {S, 12}}, {{UnitKind::kCompressed, {{100, 4}, {S, 12}}}}},
      {"AllSparse", {{S, 16}}, {{UnitKind::kSparse, {{S, 16}}}}},
      {"RunSplitAtUnitBoundary",
       {{100, 20}},
       {{UnitKind::kStored, {{100, 16}}}, {UnitKind::kStored, {{116, 4}}}}},
      {"TwoCompressedUnits",
       {{100, 2}, {S, 14}, {200, 3}, {S, 13}},
       {{UnitKind::kCompressed, {{100, 2}, {S, 14}}}, {UnitKind::kCompressed, {{200, 3}, {S, 13}}}}},
      {"SparseRunAcrossUnits",
       {{100, 10}, {S, 10}, {300, 16}},
       {{UnitKind::kCompressed, {{100, 10}, {S, 6}}},
        {UnitKind::kStored, {{S, 4}, {300, 12}}},
        {UnitKind::kStored, {{312, 4}}}}},
      {"TrailingUnitEndingSparseIsStored",
       {{100, 16}, {7, 2}, {S, 3}},
       {{UnitKind::kStored, {{100, 16}}}, {UnitKind::kStored, {{7, 2}, {S, 3}}}}},
      {"EmptyRunsSkipped", {{5, 0}, {100, 16}, {6, -1}}, {{UnitKind::kStored, {{100, 16}}}}},
      {"NoRuns", {}, {}},
  };
}

class CompressionUnitTest : public testing::TestWithParam<UnitCase> {};

TEST_P(CompressionUnitTest, SplitsAndClassifies) {
  const UnitCase& c = GetParam();
  std::deque<DataRun> runs(c.runs.begin(), c.runs.end());
  CompressionUnitReader reader(runs);
  // The same object is passed to each call, so Next has to replace the pieces of the previous unit
  // instead of adding to them.
  CompressionUnit unit;
  for (size_t i = 0; i < c.units.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(reader.Next(&unit));
    EXPECT_EQ(unit.kind, c.units[i].first);
    EXPECT_EQ(unit.pieces, c.units[i].second);
  }
  EXPECT_FALSE(reader.Next(&unit));
}

INSTANTIATE_TEST_SUITE_P(Units, CompressionUnitTest, testing::ValuesIn(UnitCases()),
                         [](const testing::TestParamInfo<UnitCase>& info) { return info.param.name; });

// Two LZNT1 chunks: 4096 x 'a' (a literal and one long back-reference), then "hello world".
Bytes TwoChunks() {
  return {0x03, 0xB0, 0x02, 'a', 0xFC, 0x0F,  // 'a', offset 1 length 4095
          0x0C, 0xB0, 0x00, 'h', 'e',  'l',  'l', 'o', ' ', 'w', 'o', 0x00, 'r', 'l', 'd', 0x00, 0x00};
}

// Yields 4096 + 11 = 4107 bytes, the file size that the test with 16 sectors per cluster passes as
// a number.
Bytes ExpandedTwoChunks() {
  Bytes out(4096, 'a');
  const std::string tail = "hello world";
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

class CopyCompressedTest : public testing::Test {
 protected:
  static constexpr int64_t kVolumeStart = 2;

  // Cluster numbers are relative to the volume, so cluster 10 at one sector per cluster is device
  // sector 2 + 10 = 12. Only the given bytes are overwritten; the rest of the cluster keeps what
  // was there.
  void Place(int64_t cluster, int32_t spc, const Bytes& bytes) {
    std::memcpy(dev_.Sector(kVolumeStart + cluster * spc), bytes.data(), bytes.size());
  }
  Bytes Cluster(int64_t cluster, int32_t spc, size_t bytes) {
    const uint8_t* at = dev_.Sector(kVolumeStart + cluster * spc);
    return Bytes(at, at + bytes);
  }
  // The list lives only for this call, while context_ is set anew and sink_ keeps collecting, so a
  // test that copied twice would find both outputs in the sink.
  RecoverResult Copy(std::vector<DataRun> runs, int32_t spc, uint64_t size) {
    auto list = std::make_unique<IDataRunList>();
    for (const DataRun& run : runs) list->AddRun(run);
    context_ = RecoveryContext{nullptr, &dev_, kVolumeStart, spc};
    return CopyCompressed(list.get(), &context_, &sink_, size);
  }

  MemoryDev dev_{2048};
  RecoveryContext context_;
  CollectingSink sink_;
};

TEST_F(CopyCompressedTest, UnitsOfEveryKindAtOneSectorPerCluster) {
  test::FillPattern(dev_.Bytes().data(), dev_.Bytes().size(), 3);
  Place(10, 1, TwoChunks());
  // Three full units of 16 x 512 = 8192 bytes plus 1000 of the 1024 bytes in the two trailing
  // clusters.
  const uint64_t size = 3 * 8192 + 1000;
  ASSERT_EQ(Copy({{10, 1}, {SPARSE_RUN, 15}, {SPARSE_RUN, 16}, {40, 16}, {56, 2}}, 1, size), RECOVER_OK);

  Bytes expected = ExpandedTwoChunks();
  expected.resize(8192, 0);                          // the compressed unit is zero-filled to 16 clusters
  expected.resize(2 * 8192, 0);                      // the sparse unit
  // Clusters 40 to 55 and 56 to 57 lie next to each other on the device, so one read covers both
  // runs.
  const Bytes stored = Cluster(40, 1, 8192 + 1000);  // the stored unit and the cut trailing one
  expected.insert(expected.end(), stored.begin(), stored.end());
  EXPECT_EQ(sink_.data, expected);
}

TEST_F(CopyCompressedTest, EightSectorsPerClusterIsExpanded) {
  Place(2, 8, TwoChunks());
  const Bytes expected = ExpandedTwoChunks();
  // A unit is 16 x 8 x 512 = 65536 bytes here, but the file size ends the output at 4107, so no
  // zero padding is expected.
  ASSERT_EQ(Copy({{2, 1}, {SPARSE_RUN, 15}}, 8, expected.size()), RECOVER_OK);
  EXPECT_EQ(sink_.data, expected);
}

TEST_F(CopyCompressedTest, SixteenSectorsPerClusterFailsWithoutWriting) {
  Place(2, 16, TwoChunks());
  EXPECT_EQ(Copy({{2, 1}, {SPARSE_RUN, 15}}, 16, 4107), RECOVER_FAILED);
  // The failure must come before the first write, so that no partial output is left in the sink.
  EXPECT_TRUE(sink_.data.empty());
}

TEST_F(CopyCompressedTest, UnitStartingWithAZeroHeaderIsWrittenAsRead) {
  test::FillPattern(dev_.Bytes().data(), dev_.Bytes().size(), 4);
  // Placed after the pattern fill, which would overwrite it, and before Cluster reads the expected
  // bytes, so that these include the two zeros.
  Place(10, 1, Bytes{0x00, 0x00});
  Bytes expected = Cluster(10, 1, 512);
  // The sparse part of the unit follows the 512 raw bytes as zeros, up to the file size of 3000.
  expected.resize(3000, 0);
  ASSERT_EQ(Copy({{10, 1}, {SPARSE_RUN, 15}}, 1, 3000), RECOVER_OK);
  EXPECT_EQ(sink_.data, expected);
}

TEST_F(CopyCompressedTest, DamagedChunkDoesNotShiftTheNextUnit) {
  // The first unit's only chunk yields 3 bytes; the stored unit behind it stays at 8192.
  test::FillPattern(dev_.Bytes().data(), dev_.Bytes().size(), 5);
  Place(10, 1, Bytes{0x03, 0xB0, 0x00, 'x', 'y', 'z', 0x00, 0x00});
  ASSERT_EQ(Copy({{10, 1}, {SPARSE_RUN, 15}, {40, 16}}, 1, 2 * 8192), RECOVER_OK);
  Bytes expected{'x', 'y', 'z'};
  // Only 3 bytes expand, but the unit is padded to 8192 so that the stored data keeps its offset
  // in the file.
  expected.resize(8192, 0);
  const Bytes stored = Cluster(40, 1, 8192);
  expected.insert(expected.end(), stored.begin(), stored.end());
  EXPECT_EQ(sink_.data, expected);
}

TEST_F(CopyCompressedTest, StopRequestAborts) {
  Place(10, 1, TwoChunks());
  test::RecordingCallback callback;
  callback.stopAtAddCall = 1;
  auto list = test::Runs({{10, 1}, {SPARSE_RUN, 15}, {40, 16}});
  context_ = RecoveryContext{&callback, &dev_, kVolumeStart, 1};
  EXPECT_EQ(CopyCompressed(list.get(), &context_, &sink_, 2 * 8192), RECOVER_ABORTED);
  // The first unit is already in the sink when the callback answers with stop; the stored unit at
  // cluster 40 must not follow.
  EXPECT_EQ(sink_.data.size(), 8192u);
}

}  // namespace
}  // namespace velmora
