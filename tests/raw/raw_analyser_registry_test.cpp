// Which analysers a selection of type numbers makes, in which order, and which types an
// analyser already in the list covers.
#include "raw/raw_analyser_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::test {
namespace {

// The own type is what GetTypeId reports, which can differ from the number selected: 7 and 62 both
// expect 54.
struct SelectionCase {
  const char* name;
  std::vector<int32_t> selection;
  std::vector<int32_t> ownTypes;  // of the analysers made, in registry order
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of SelectionCase; failure output then shows the case name instead of raw bytes.
void PrintTo(const SelectionCase& c, std::ostream* os) { *os << c.name; }

// Walks the registry by index and keeps repeats, so comparing the result checks the order and the
// number of analysers as well as their types.
std::vector<int32_t> OwnTypes(const RawAnalyserRegistry& registry) {
  std::vector<int32_t> types;
  for (size_t i = 0; i < registry.Size(); ++i) types.push_back(registry.At(i)->GetTypeId());
  return types;
}

class Selections : public testing::TestWithParam<SelectionCase> {};

TEST_P(Selections, MakeTheseAnalysers) {
  RawAnalyserRegistry registry;
  registry.Rebuild(GetParam().selection);
  EXPECT_EQ(OwnTypes(registry), GetParam().ownTypes);
}

// Order matters because a number already covered by an earlier analyser adds nothing. {20, 47}
// expects 43 and 20, both made for 20, and nothing more for 47; {66, 20} expects 43 alone, so 20
// adds nothing there. Own type -1 gives no such cover: {8, 8, 6} expects three entries, while {69,
// 70, 69} expects two. The case names become test names, so they must be unique and hold only
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Table, Selections,
    testing::Values(SelectionCase{"Empty", {}, {}},
                    SelectionCase{"DocAndPptOneCompoundAnalyser", {20, 47}, {43, 20}},
                    SelectionCase{"XlsBeforeDocNoLowWord", {66, 20}, {43}},
                    SelectionCase{"OggThenOgvOneOgg", {74, 76}, {74}},
                    SelectionCase{"MatroskaFamilyOne", {78, 77, 79}, {77}},
                    SelectionCase{"IllustratorAndPdfOnePdf", {4, 45}, {45}},
                    SelectionCase{"AviAndWavTwoRiff", {7, 62}, {54, 54}},
                    SelectionCase{"RiffOwnTypeCoversItself", {54, 54, 7}, {54, 54}},
                    SelectionCase{"HtmlMakesTwo", {30}, {30, 30}},
                    SelectionCase{"IsoMediaFamilyOne", {92, 41, 91, 90}, {41}},
                    SelectionCase{"HtmlTwiceStillTwo", {30, 30}, {30, 30}},
                    SelectionCase{"CameraRawPerType", {69, 70, 69}, {69, 70}},
                    SelectionCase{"OwnTypeMinusOneCoversNothing", {8, 8, 6}, {-1, -1, -1}},
                    SelectionCase{"UnknownNumbersAddNothing", {0, 14, 19, 1000, -3}, {}},
                    SelectionCase{"OrderFollowsSelection", {32, 8, 68, 28}, {32, -1, 68, 28}}),
    [](const testing::TestParamInfo<SelectionCase>& info) { return std::string(info.param.name); });

TEST(Registry, CoveringRulesOfTheFamilies) {
  RawAnalyserRegistry registry;
  // Four selected numbers have to cover whole families: 74, for example, is covered although only
  // 75 was selected.
  registry.Rebuild({2, 45, 75, 79});
  for (int32_t covered :
       {2, 20, 34, 38, 42, 43, 47, 48, 52, 56, 61, 63, 64, 66, 4, 45, 74, 75, 76, 77, 78, 79}) {
    SCOPED_TRACE(covered);
    EXPECT_TRUE(registry.IsTypeCovered(covered));
  }
  // The counterpart to the loop above: an IsTypeCovered that answered true for everything would
  // pass there and fail here.
  for (int32_t notCovered : {1, 3, 30, 32, 54, 62, 80}) {
    SCOPED_TRACE(notCovered);
    EXPECT_FALSE(registry.IsTypeCovered(notCovered));
  }
}

TEST(Registry, SignatureTableFollowsRegistryOrder) {
  RawAnalyserRegistry registry;
  registry.Rebuild({8, 32});
  std::vector<SignatureEntry> table;
  registry.AddSignatures(table);
  // An assertion rather than an expectation, since the indexing below would run past a shorter
  // table. Type 8 gives one entry and type 32 three.
  ASSERT_EQ(table.size(), 4u);
  EXPECT_EQ(table[0].signature, "BM");
  // Compares pointers: the entry must refer to the registry's own analyser object, not to an equal
  // one.
  EXPECT_EQ(table[0].analyser, registry.At(0));
  EXPECT_EQ(table[1].signature, std::string("\xFF\xD8\xFF\xE0"));
  EXPECT_EQ(table[2].signature, std::string("\xFF\xD8\xFF\xE1"));
  EXPECT_EQ(table[3].signature, std::string("\xFF\xD8\xFF\xDB"));
  EXPECT_EQ(table[3].analyser, registry.At(1));
}

TEST(Registry, SignaturesKeepZeroBytesAndOffsets) {
  RawAnalyserRegistry registry;
  registry.Rebuild({58, 23, 36});
  std::vector<SignatureEntry> table;
  registry.AddSignatures(table);
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[0].signature, "ustar");
  EXPECT_EQ(table[0].offset, 257);
  EXPECT_EQ(table[1].signature, " EMF");
  EXPECT_EQ(table[1].offset, 40);
  // The full length is checked because a signature copied as a zero-terminated string would stop
  // at its first zero byte.
  EXPECT_EQ(table[2].signature.size(), 20u);
  EXPECT_EQ(table[2].offset, 0);
}

TEST(Registry, ClearAndRebuildReplaceTheList) {
  RawAnalyserRegistry registry;
  registry.Rebuild({32, 8});
  EXPECT_EQ(registry.Size(), 2u);
  // Rebuilding with 74 must leave one analyser, not three: the earlier list is dropped, not
  // extended.
  registry.Rebuild({74});
  EXPECT_EQ(OwnTypes(registry), (std::vector<int32_t>{74}));
  registry.Clear();
  EXPECT_TRUE(registry.Empty());
  // Coverage has to go with the analysers; otherwise a later request for 74 would be skipped as
  // already served.
  EXPECT_FALSE(registry.IsTypeCovered(74));
}

// The analysers of a registry built from scan options measure by those options; a registry of
// other options, in the same process, keeps its own.
TEST(Registry, AnalysersTakeTheOptionsTheRegistryIsBuiltWith) {
  ScanOptions small;
  small.rawTypeIds = {32, 8};
  small.rawMaxFileSize = 4096;
  small.rawPieceSearch = 0;
  ScanOptions plain;
  plain.rawTypeIds = {32};
  RawAnalyserRegistry first;
  RawAnalyserRegistry second;
  first.RebuildFor(small);
  // Both registries are built before either is checked, so options kept in shared state would show
  // up as the second build changing the values of the first.
  second.RebuildFor(plain);
  ASSERT_EQ(first.Size(), 2u);
  for (size_t i = 0; i < first.Size(); ++i) {
    EXPECT_EQ(first.At(i)->RawMaxFileSize(), 4096);
    EXPECT_FALSE(first.At(i)->RawPieceSearch());
  }
  ASSERT_EQ(second.Size(), 1u);
  EXPECT_EQ(second.At(0)->RawMaxFileSize(), DEFAULT_RAW_MAX_FILE_SIZE);
  EXPECT_TRUE(second.At(0)->RawPieceSearch());
}

// Every catalogue type is served by some analyser.
TEST(Registry, EveryCatalogueTypeHasAnAnalyser) {
  const std::vector<int32_t> catalogue = {
      1,  5,  6,  7,  35, 39, 40, 41, 57, 62, 73, 74, 76, 75, 77, 78, 79, 80, 81, 84, 34, 4,  8,  10,
      13, 21, 22, 23, 24, 26, 27, 31, 32, 46, 49, 15, 69, 71, 72, 70, 59, 83, 20, 11, 30, 42, 44, 45,
      47, 48, 55, 61, 66, 82, 9,  28, 53, 58, 67, 68, 18, 51, 2,  36, 85, 86, 87, 88, 89, 90};
  for (int32_t type : catalogue) {
    SCOPED_TRACE(type);
    // A fresh registry for each type, so that an analyser made for an earlier number cannot cover
    // this one and hide a missing entry.
    RawAnalyserRegistry registry;
    registry.CreateRawAnalyser(type);
    EXPECT_FALSE(registry.Empty());
    std::vector<SignatureEntry> table;
    registry.AddSignatures(table);
    // An analyser that adds no signature would give a signature search nothing to match, so making
    // one is not enough.
    EXPECT_FALSE(table.empty());
  }
}

}  // namespace
}  // namespace velmora::test
