/*
 * Checks that looking up signatures through the index finds the same table entries, in the same
 * order, as testing every entry. A stub analyser fills the table, the index is built from it, and
 * then sectors are walked three ways: over the whole table, over the candidates for a first byte,
 * and over the candidates for a whole sector. The walks return table positions, so an index is
 * only meaningful together with the table it was built from.
 */
#include "raw/signature_index.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "raw/stub_analyser.h"

namespace velmora::test {
namespace {

// The walk the index replaces: every entry of the table, in order.
std::vector<uint32_t> PlainWalk(const std::vector<SignatureEntry>& table, const uint8_t* sector) {
  std::vector<uint32_t> matched;
  for (size_t i = 0; i < table.size(); ++i) {
    if (SignatureIndex::Matches(table[i], sector)) matched.push_back(static_cast<uint32_t>(i));
  }
  return matched;
}

std::vector<uint32_t> IndexedWalk(const SignatureIndex& index, const std::vector<SignatureEntry>& table,
                                  const uint8_t* sector) {
  std::vector<uint32_t> matched;
  // A candidate may still fail to match, so each is tested, and its probe must agree with the full
  // check on the table entry at its position.
  for (const SignatureProbe& probe : index.Candidates(sector[0])) {
    EXPECT_EQ(probe.Matches(sector), SignatureIndex::Matches(table[probe.position], sector));
    if (probe.Matches(sector)) matched.push_back(probe.position);
  }
  return matched;
}

// The walk over the entries the whole sector leaves, as the RAW search runs it.
std::vector<uint32_t> SectorWalk(const SignatureIndex& index, const uint8_t* sector) {
  std::vector<uint32_t> matched;
  for (const SignatureProbe& probe : index.Candidates(sector)) {
    if (probe.Matches(sector)) matched.push_back(probe.position);
  }
  return matched;
}

struct TableCase {
  const char* name;
  std::vector<std::pair<std::string, int32_t>> entries;  // signature, offset
};

class IndexedWalkEqualsPlainWalk : public ::testing::TestWithParam<TableCase> {};

// Sectors are random, but each is given one or more of the table's signatures at their
// offsets, sometimes cut short by one byte, so that matches, near misses and overlapping
// matches all occur.
TEST_P(IndexedWalkEqualsPlainWalk, SameEntriesInTheSameOrder) {
  StubAnalyser analyser(1, GetParam().entries);
  std::vector<SignatureEntry> table;
  analyser.AddSignatures(table);
  SignatureIndex index;
  index.Build(table);
  // The fixed seed gives the same sectors on every run, so a failing round can be repeated.
  std::mt19937 random(1234);
  uint8_t sector[SECTOR_SIZE];
  size_t matchedSectors = 0;
  for (int round = 0; round < 4000; ++round) {
    for (auto& b : sector) b = static_cast<uint8_t>(random() % 4 == 0 ? random() : 'A' + random() % 3);
    const int planted = static_cast<int>(random() % 3);
    for (int k = 0; k < planted && !table.empty(); ++k) {
      const SignatureEntry& e = table[random() % table.size()];
      // Four bytes at offset 510 would be copied past the sector's end, and an entry at offset -3
      // before its start.
      if (!SignatureIndex::CanMatch(e)) continue;
      // Leaving out the last byte makes a near miss, unless the byte already there happens to fit.
      // An empty signature has no byte to leave out, and its size minus one would wrap around.
      const size_t cut = (random() % 4 == 0 && !e.signature.empty()) ? 1 : 0;
      std::memcpy(sector + e.offset, e.signature.data(), e.signature.size() - cut);
    }
    SCOPED_TRACE(round);
    const auto plain = PlainWalk(table, sector);
    ASSERT_EQ(IndexedWalk(index, table, sector), plain);
    ASSERT_EQ(SectorWalk(index, sector), plain);
    if (!plain.empty()) ++matchedSectors;
  }
  EXPECT_GT(matchedSectors, 100u) << "the table should match often enough to mean something";
}

// OffsetZeroOnly lists AB twice, and both positions must come back. The signature with a zero byte
// in the middle is given its length, 3, because a string made from the bare literal would stop at
// the zero.
INSTANTIATE_TEST_SUITE_P(
    Tables, IndexedWalkEqualsPlainWalk,
    ::testing::Values(
        TableCase{"OffsetZeroOnly", {{"AB", 0}, {"ABC", 0}, {"B", 0}, {"CA", 0}, {"AB", 0}}},
        TableCase{"MixedOffsets", {{"AB", 0}, {"BA", 4}, {"A", 0}, {"ustar", 257}, {"CC", 0}, {"AAB", 1}}},
        TableCase{"EmptyAndZeroBytes", {{std::string("A\0B", 3), 0}, {"", 0}, {"B", 0}, {"", 9}, {"C", 0}}},
        TableCase{"UnmatchableEntries", {{"AB", 0}, {"ABCD", 510}, {"A", -3}, {"B", 511}, {"BB", 0}}},
        TableCase{"HighBytes", {{"\xFF\xD8\xFF", 0}, {"A", 0}, {"\xFF", 0}, {"\x89PNG", 0}, {"B", 2}}},
        TableCase{"SeveralOffsets", {{"C", 4}, {"AB", 0}, {"ustar", 257}, {"BC", 4}, {"A", 40}, {"CA", 0}}},
        TableCase{"EmptyAtSectorEnd", {{"AB", 0}, {"", 512}, {"B", 3}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Entry 1 looks at offset 4 and entry 3 is empty, so the first byte can rule out neither, and both
// stay even for Z. For A, entries 0 and 4 join them, merged in table order: 0, 1, 3, 4.
TEST(SignatureIndex, FirstByteRulesOutOffsetZeroEntries) {
  StubAnalyser analyser(1, {{"AB", 0}, {"xy", 4}, {"BA", 0}, {"", 0}, {"AC", 0}});
  std::vector<SignatureEntry> table;
  analyser.AddSignatures(table);
  SignatureIndex index;
  index.Build(table);
  const auto positions = [&](uint8_t first) {
    std::vector<uint32_t> out;
    for (const SignatureProbe& probe : index.Candidates(first)) out.push_back(probe.position);
    return out;
  };
  EXPECT_EQ(positions('A'), (std::vector<uint32_t>{0, 1, 3, 4}));
  EXPECT_EQ(positions('B'), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(positions('Z'), (std::vector<uint32_t>{1, 3}));
}

// The sector does begin with the signature, so the null analyser alone makes the answer false.
TEST(SignatureIndex, EntryWithoutAnalyserNeverMatches) {
  const SignatureEntry entry{"AB", nullptr, 0};
  const uint8_t sector[SECTOR_SIZE] = {'A', 'B'};
  EXPECT_FALSE(SignatureIndex::Matches(entry, sector));
}

}  // namespace
}  // namespace velmora::test
