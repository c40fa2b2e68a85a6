// The $AttrDef and $UpCase contents every formatter writes, recognised sector by sector.
#include "scanners/ntfs/ntfs_attrdef_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "scanners/ntfs/ntfs_upcase_table.h"

namespace velmora {
namespace {

using Sector = std::array<uint8_t, 512>;
using Test = bool (*)(std::span<const uint8_t>);

Sector BlockOf(std::span<const uint8_t> table, size_t block) {
  Sector sector{};
  std::copy_n(table.begin() + static_cast<std::ptrdiff_t>(block * 512), 512, sector.begin());
  return sector;
}

struct TableRow {
  const char* name;
  std::span<const uint8_t> (*table)();
  Test test;
};

class KnownTableSectors : public testing::TestWithParam<TableRow> {};

// Each block of the table is recognised; the same block with any one of its first, middle or
// last bytes changed is not, and neither is a sector of zeros (AttrDef blocks start inside
// an attribute's zero-padded name, so their first bytes match every such sector).
TEST_P(KnownTableSectors, EveryBlockWholeAndNothingElse) {
  const TableRow& row = GetParam();
  const auto table = row.table();
  ASSERT_EQ(table.size() % 512, 0u);
  for (size_t block = 0; block < table.size() / 512; ++block) {
    SCOPED_TRACE(block);
    const Sector whole = BlockOf(table, block);
    EXPECT_TRUE(row.test(whole));
    for (const size_t changed : {size_t{0}, size_t{8}, size_t{255}, size_t{511}}) {
      Sector edited = whole;
      edited[changed] ^= 0x20;
      EXPECT_FALSE(row.test(edited)) << "byte " << changed;
    }
  }
  EXPECT_FALSE(row.test(Sector{}));
  EXPECT_FALSE(row.test(std::span<const uint8_t>(BlockOf(table, 0)).first(511)));
}

INSTANTIATE_TEST_SUITE_P(Tables, KnownTableSectors,
                         testing::Values(TableRow{"AttrDef", NtfsAttrDefTable, IsAttrDefSector},
                                         TableRow{"UpCase", NtfsUpcaseTable, IsUpcaseSector}),
                         [](const testing::TestParamInfo<TableRow>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace velmora
