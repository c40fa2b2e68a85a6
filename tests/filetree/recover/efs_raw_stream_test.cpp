/*
 * Spells out the EFS raw backup stream from little-endian fields and compares it with what the
 * code under test produces. The headers are checked alone first. The whole-stream test then chains
 * them: WriteEfsPrologue sends stream header, metadata and data name header to a sink, and
 * EfsDataSink splits the data written after them into blocks, each behind a 512-byte header, until
 * Finish ends the stream.
 */
#include "filetree/recover/efs_raw_stream.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "filetree/recover/recover_test_support.h"

namespace velmora {
namespace {

using test::CollectingSink;

using Bytes = std::vector<uint8_t>;

Bytes LE32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}
Bytes LE16(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
// Adds a zero high byte to each character, so only ASCII input comes out right; there is no
// terminator.
Bytes Utf16(const std::string& ascii) {
  Bytes out;
  for (char c : ascii) out.insert(out.end(), {static_cast<uint8_t>(c), 0});
  return out;
}
Bytes Zeros(size_t n) { return Bytes(n, 0); }
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
template <size_t N>
Bytes Of(const std::array<uint8_t, N>& a) {
  return Bytes(a.begin(), a.end());
}

// The stream header, field by field from the published layout.
TEST(EfsRawStreamTest, StreamHeaderLayout) {
  // Only the field 300 + 16 depends on the metadata size; 16 covers that field itself (4), GURE
  // (8) and the four zeros.
  const Bytes expected = Cat({LE32(0x100), Utf16("ROBS"), Zeros(8), LE32(0x1E), Utf16("NTFS"), Zeros(12),
                              LE32(2), LE16(0x1910), LE32(300 + 16), Utf16("GURE"), Zeros(4)});
  ASSERT_EQ(expected.size(), EFS_STREAM_HEADER_SIZE);
  EXPECT_EQ(Of(MakeEfsStreamHeader(300)), expected);
}

TEST(EfsRawStreamTest, DataStreamNameHeaderLayout) {
  // The first field equals the whole header: 4 + 8 + 12 + 4 + 14 = 42 bytes.
  const Bytes expected = Cat({LE32(42), Utf16("NTFS"), Zeros(12), LE32(14), Utf16("::$DATA")});
  ASSERT_EQ(expected.size(), EFS_DATA_NAME_HEADER_SIZE);
  EXPECT_EQ(Of(MakeEfsDataNameHeader()), expected);
}

// The leading length counts the header too, so a 1024-byte block announces 1536.
Bytes ExpectedBlockHeader(uint32_t length, uint16_t number, uint32_t expectedBytes) {
  Bytes header =
      Cat({LE32(length + 512), Utf16("GURE"), Zeros(4), LE16(0), LE16(number), Zeros(4), LE32(496),
           LE32(expectedBytes), LE32(expectedBytes), LE32(0x10100000), LE32(0x0001010B), LE32(length)});
  header.resize(512, 0);
  return header;
}

struct BlockCase {
  std::string name;
  uint32_t length;
  uint32_t number;
  uint64_t stillExpected;
  // Named after decimal byte offsets: this value is expected at 28 and again at 32, field18 at 18.
  uint32_t field28;
  uint16_t field18;
  friend void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }
};

class EfsBlockHeaderTest : public testing::TestWithParam<BlockCase> {};

TEST_P(EfsBlockHeaderTest, Layout) {
  const BlockCase& c = GetParam();
  EXPECT_EQ(Of(MakeEfsBlockHeader(c.length, c.number, c.stillExpected)),
            ExpectedBlockHeader(c.length, c.field18, c.field28));
}

// The expected count is the smaller of block length and bytes still to come: 200000 gives 65536,
// 1000 gives 1000.
INSTANTIATE_TEST_SUITE_P(Blocks, EfsBlockHeaderTest,
                         testing::Values(BlockCase{"FullBlockMoreToCome", 65536, 0, 200000, 65536, 0},
                                         BlockCase{"LastBlockRoundedUp", 1024, 3, 1000, 1000, 3},
                                         BlockCase{"NothingExpectedAnyMore", 512, 1, 0, 0, 1},
                                         BlockCase{"NumberIsSixteenBits", 65536, 0x10002, 1u << 20, 65536,
                                                   2}),
                         [](const testing::TestParamInfo<BlockCase>& info) { return info.param.name; });

// A whole stream: prologue, then 64 KiB blocks and a short last one.
TEST(EfsRawStreamTest, WholeStreamLayout) {
  const Bytes metadata = {1, 2, 3, 4, 5};
  const uint64_t fileSize = 65536 + 1000;
  // Data arrives rounded up to 512-byte units, so the second block holds 1024 bytes while its
  // header announces 1000.
  Bytes data(65536 + 1024);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13);

  CollectingSink sink;
  ASSERT_TRUE(WriteEfsPrologue(&sink, metadata));
  EfsDataSink blocks(&sink, fileSize);
  // Written in uneven pieces, as the copy loops do.
  ASSERT_TRUE(blocks.Write(data.data(), 40000));
  // This piece crosses the boundary: 25536 bytes complete the first block and 1024 go into the
  // second.
  ASSERT_TRUE(blocks.Write(data.data() + 40000, data.size() - 40000));
  ASSERT_TRUE(blocks.Finish());

  const Bytes expected = Cat({Of(MakeEfsStreamHeader(5)), metadata, Of(MakeEfsDataNameHeader()),
                              ExpectedBlockHeader(65536, 0, 65536), Bytes(data.begin(), data.begin() + 65536),
                              ExpectedBlockHeader(1024, 1, 1000), Bytes(data.begin() + 65536, data.end())});
  EXPECT_EQ(sink.data, expected);
}

TEST(EfsRawStreamTest, DataEndingOnABlockBoundaryHasNoEmptyBlock) {
  CollectingSink sink;
  EfsDataSink blocks(&sink, 65536);
  Bytes data(65536, 0xAB);
  ASSERT_TRUE(blocks.Write(data.data(), data.size()));
  ASSERT_TRUE(blocks.Finish());
  EXPECT_EQ(sink.data.size(), 512u + 65536u);
  // Without data, Finish writes nothing, not even a block header.
  CollectingSink empty;
  EfsDataSink none(&empty, 0);
  ASSERT_TRUE(none.Finish());
  EXPECT_TRUE(empty.data.empty());
}

TEST(EfsRawStreamTest, AFailingSinkFailsTheStream) {
  CollectingSink sink;
  sink.failAfter = 100;
  EXPECT_FALSE(WriteEfsPrologue(&sink, Bytes(200, 1)));
  CollectingSink blocksOut;
  blocksOut.failAfter = 1000;
  // 70000 bytes contain a full block, so the failure must already show in Write, before Finish.
  EfsDataSink blocks(&blocksOut, 70000);
  Bytes data(70000, 2);
  EXPECT_FALSE(blocks.Write(data.data(), data.size()));
}

}  // namespace
}  // namespace velmora
