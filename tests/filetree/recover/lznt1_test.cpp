#include "filetree/recover/lznt1.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace velmora {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A compressed chunk: header 0xB000 | (data size - 1), then the data.
Bytes Compressed(const Bytes& data) {
  const uint16_t header = static_cast<uint16_t>(0xB000 | (data.size() - 1));
  return Cat({{static_cast<uint8_t>(header & 0xFF), static_cast<uint8_t>(header >> 8)}, data});
}

// A stored chunk: bit 15 clear, (header & 0xFFF) + 1 literal bytes.
Bytes Stored(const Bytes& data) {
  const uint16_t header = static_cast<uint16_t>(0x3000 | (data.size() - 1));
  return Cat({{static_cast<uint8_t>(header & 0xFF), static_cast<uint8_t>(header >> 8)}, data});
}

Bytes Twenty() { return Str("ABCDEFGHIJKLMNOPQRST"); }

struct ChunkCase {
  std::string name;
  Bytes input;
  Bytes expected;
  friend void PrintTo(const ChunkCase& c, std::ostream* os) { *os << c.name; }
};

std::vector<ChunkCase> ChunkCases() {
  const Bytes twenty = Twenty();
  return {
      {"Literals", Compressed(Cat({{0x00}, Str("abc")})), Str("abc")},
      // a b c, then offset 3 length 6 (token (2 << 12) | 3): the copy overlaps itself.
      {"BackReference", Compressed(Cat({{0x08}, Str("abc"), {0x03, 0x20}})), Str("abcabcabc")},
      // At output position 20 the offset field has 5 bits and the length 11:
      // token (19 << 11) | 2 is offset 20, length 5.
      {"SplitShiftsWithPosition",
       Compressed(Cat({{0x00},
                       Bytes(twenty.begin(), twenty.begin() + 8),
                       {0x00},
                       Bytes(twenty.begin() + 8, twenty.begin() + 16),
                       {0x10},
                       Bytes(twenty.begin() + 16, twenty.end()),
                       {0x02, 0x98}})),
       Cat({twenty, Str("ABCDE")})},
      {"StoredChunk", Stored(Str("hello")), Str("hello")},
      // A first token that refers back (offset 2, length 3) has nothing before it.
      {"BackReferenceBeforeStartGivesZeros", Compressed(Cat({{0x01}, {0x00, 0x10}, Str("x")})),
       Bytes{0, 0, 0, 'x'}},
      {"BackReferencePartlyBeforeStart", Compressed(Cat({{0x02}, Str("a"), {0x00, 0x40}})),
       Bytes{'a', 0, 0, 0}},
      // The header promises 100 data bytes; only the first ones are there.
      {"ChunkCutShort", Bytes{0x63, 0xB0, 0x00, 'h', 'i'}, Str("hi")},
      // A token cut in half ends the chunk.
      {"TokenCutInHalf", Bytes{0x02, 0xB0, 0x02, 'q', 0x00}, Str("q")},
  };
}

class Lznt1ChunkTest : public testing::TestWithParam<ChunkCase> {};

TEST_P(Lznt1ChunkTest, Decompresses) {
  const ChunkCase& c = GetParam();
  Bytes output(LZNT1_CHUNK_OUTPUT, 0xEE);
  const auto chunk = DecompressLznt1Chunk(c.input, output);
  ASSERT_TRUE(chunk);
  EXPECT_EQ(chunk->inputBytes, static_cast<size_t>((c.input[0] | (c.input[1] << 8)) & 0xFFF) + 3);
  ASSERT_EQ(chunk->outputBytes, c.expected.size());
  EXPECT_EQ(Bytes(output.begin(), output.begin() + c.expected.size()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Chunks, Lznt1ChunkTest, testing::ValuesIn(ChunkCases()),
                         [](const testing::TestParamInfo<ChunkCase>& info) { return info.param.name; });

TEST(Lznt1Test, ZeroHeaderOrNoHeaderEndsTheData) {
  Bytes output(16);
  EXPECT_FALSE(DecompressLznt1Chunk(Bytes{0x00, 0x00, 'a'}, output));
  EXPECT_FALSE(DecompressLznt1Chunk(Bytes{0x05}, output));
  EXPECT_FALSE(DecompressLznt1Chunk(Bytes{}, output));
  EXPECT_EQ(DecompressLznt1(Bytes{0x00, 0x00, 0x03, 0xB0}, output), 0u);
}

TEST(Lznt1Test, OutputNeverExceedsTheGivenSpan) {
  // Nine bytes of output into a span of eight, and a length far past a chunk's 4096.
  Bytes small(8);
  const auto chunk = DecompressLznt1Chunk(Compressed(Cat({{0x08}, Str("abc"), {0x03, 0x20}})), small);
  ASSERT_TRUE(chunk);
  EXPECT_EQ(chunk->outputBytes, 8u);
  EXPECT_EQ(small, Str("abcabcab"));

  // 'a' then offset 1 with the largest length, repeated: the chunk stops at 4096.
  Bytes data{0xFE, 'a'};
  for (int i = 0; i < 7; ++i) data.insert(data.end(), {0xFF, 0x0F});
  Bytes big(3 * LZNT1_CHUNK_OUTPUT);
  const auto full = DecompressLznt1Chunk(Compressed(data), big);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->outputBytes, LZNT1_CHUNK_OUTPUT);
}

TEST(Lznt1Test, ChunksKeepTheirFourKilobyteSlots) {
  // The first chunk yields only 3 bytes; the second still starts at 4096.
  const Bytes input = Cat({Compressed(Cat({{0x00}, Str("abc")})), Stored(Str("hello")), Bytes{0x00, 0x00}});
  Bytes output(3 * LZNT1_CHUNK_OUTPUT, 0xEE);
  const size_t produced = DecompressLznt1(input, output);
  EXPECT_EQ(produced, LZNT1_CHUNK_OUTPUT + 5);
  EXPECT_EQ(Bytes(output.begin(), output.begin() + 3), Str("abc"));
  EXPECT_EQ(Bytes(output.begin() + 3, output.begin() + LZNT1_CHUNK_OUTPUT), Bytes(LZNT1_CHUNK_OUTPUT - 3, 0));
  EXPECT_EQ(Bytes(output.begin() + LZNT1_CHUNK_OUTPUT, output.begin() + LZNT1_CHUNK_OUTPUT + 5),
            Str("hello"));
  EXPECT_EQ(output.back(), 0) << "the rest of the output is cleared";
}

TEST(Lznt1Test, FullStoredChunkAndOutputSmallerThanTheChunks) {
  Bytes block(LZNT1_CHUNK_OUTPUT);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7);
  const Bytes input = Cat({Stored(block), Stored(block)});
  Bytes output(LZNT1_CHUNK_OUTPUT + 100);
  EXPECT_EQ(DecompressLznt1(input, output), output.size());
  EXPECT_EQ(Bytes(output.begin(), output.begin() + LZNT1_CHUNK_OUTPUT), block);
  EXPECT_EQ(Bytes(output.begin() + LZNT1_CHUNK_OUTPUT, output.end()),
            Bytes(block.begin(), block.begin() + 100));
}

TEST(Lznt1Test, RandomInputStaysInsideTheBuffers) {
  std::mt19937 random(12345);
  for (int round = 0; round < 2000; ++round) {
    SCOPED_TRACE(round);
    Bytes input(random() % 9000);
    for (uint8_t& b : input) b = static_cast<uint8_t>(random());
    if (input.size() >= 2 && round % 2 == 0) input[1] |= 0x80;  // mostly compressed chunks
    EXPECT_LE(DecompressLznt1ForFuzzing(input.data(), input.size()), 65536u);
  }
  EXPECT_EQ(DecompressLznt1ForFuzzing(nullptr, 10), 0u);
}

}  // namespace
}  // namespace velmora
