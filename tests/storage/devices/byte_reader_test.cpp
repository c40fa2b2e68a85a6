/*
 * Checks the fixed-offset field readers against the readers that take a run-time offset, and the
 * checked 64-bit sum and product against rows that say whether each result fits. All field reads
 * share one record of eight distinct bytes, so a wrong offset or byte order changes the value.
 */
#include "storage/devices/byte_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>

namespace velmora {
namespace {

constexpr std::array<uint8_t, 8> kRecord = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};

TEST(FixedFieldTest, ReadsTheBytesTheOptionalReadersRead) {
  const std::span<const uint8_t, 8> record(kRecord);
  EXPECT_EQ((FieldLE<uint8_t, 7>(record)), 0x08);
  EXPECT_EQ((FieldLE<uint16_t, 0>(record)), ReadLE16(record, 0));
  EXPECT_EQ((FieldLE<uint32_t, 4>(record)), ReadLE32(record, 4));
  EXPECT_EQ((FieldLE<uint64_t, 0>(record)), ReadLE64(record, 0));
  EXPECT_EQ((FieldBE<uint16_t, 6>(record)), ReadBE16(record, 6));
  EXPECT_EQ((FieldBE<uint32_t, 1>(record)), ReadBE32(record, 1));
  EXPECT_EQ((FieldBE<uint64_t, 0>(record)), 0x0102030405060708u);
  // Evaluated by the compiler, so it also proves the reader usable in constant expressions: bytes
  // 01 02 03 04 read low byte first give 0x04030201.
  static_assert(FieldLE<uint32_t, 0>(std::span<const uint8_t, 8>(kRecord)) == 0x04030201u);
}

struct SumRow {
  const char* name;
  int64_t a;
  int64_t b;
  bool addFits;
  bool mulFits;
};

class CheckedArithmeticTest : public testing::TestWithParam<SumRow> {};

TEST_P(CheckedArithmeticTest, FailsExactlyWhereTheResultDoesNotFit) {
  const SumRow& row = GetParam();
  const auto sum = CheckedAdd(row.a, row.b);
  const auto product = CheckedMul(row.a, row.b);
  ASSERT_EQ(sum.has_value(), row.addFits);
  ASSERT_EQ(product.has_value(), row.mulFits);
  if (sum) {
    // The plain sum is formed only once it is known to fit, because signed overflow is undefined
    // behaviour.
    EXPECT_EQ(*sum, row.a + row.b);
  }
  if (product) {
    EXPECT_EQ(*product, row.a * row.b);
  }
}

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// 2^32 times 2^31 is 2^63, one more than kMax, and so is kMin times -1.
INSTANTIATE_TEST_SUITE_P(
    Rows, CheckedArithmeticTest,
    testing::Values(SumRow{"Small", 3, 4, true, true}, SumRow{"SumAtTheTop", kMax - 1, 1, true, true},
                    SumRow{"SumPastTheTop", kMax, 1, false, true},
                    SumRow{"NegativeBelowTheBottom", kMin, -1, false, false},
                    SumRow{"ProductPastTheTop", int64_t{1} << 32, int64_t{1} << 31, true, false},
                    SumRow{"ProductAtTheTop", int64_t{1} << 31, (int64_t{1} << 31) - 1, true, true}),
    [](const testing::TestParamInfo<SumRow>& info) { return info.param.name; });

}  // namespace
}  // namespace velmora
