/*
 * Checks the two file filters against tables of cases, one table for attribute masks and one for
 * state masks. Each row is turned into a properties object by Make, handed to a filter built from
 * the row's mask, and the answer of Accept is compared with the expected one. Both suites share
 * the row type, so a change to its field order affects both tables. A last test covers the null
 * pointer, which the tables cannot express.
 */
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "filetree/file_attribute_filter.h"
#include "filetree/file_state_filter.h"
#include "filetree/my_file_properties.h"

namespace velmora {
namespace {

// One row serves both suites: attribute rows leave state at 0 and state rows leave attributes at
// 0, so a row exercises a single filter. The rows are filled by position, so the field order
// matters.
struct FilterCase {
  const char* name;
  uint32_t mask;
  uint32_t validFields;
  uint16_t attributes;
  uint8_t state;
  bool expected;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name on failure
// instead of a dump of the raw bytes.
void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

std::unique_ptr<CMyFileProperties> Make(const FilterCase& c) {
  auto p = std::make_unique<CMyFileProperties>(u"f", c.attributes);
  p->SetValidFields(c.validFields);
  p->SetState(c.state);
  return p;
}

class AttributeFilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(AttributeFilterTest, Accept) {
  auto p = Make(GetParam());
  CFileAttributeFilter filter(GetParam().mask);
  EXPECT_EQ(filter.Accept(p.get()), GetParam().expected);
}

// The all-ones mask accepts a file whose attributes are 0, which a plain AND of mask and
// attributes would reject. Mask 0x80 is rejected although the file has that bit, so a common bit
// alone is not enough.
INSTANTIATE_TEST_SUITE_P(
    Cases, AttributeFilterTest,
    ::testing::Values(FilterCase{"AllOnesAcceptsAnyFile", FILTER_ACCEPT_ALL, PROP_ATTRIBUTES, 0, 0, true},
                      FilterCase{"AllOnesNeedsAttributesValid", FILTER_ACCEPT_ALL, PROP_STATE, 0, 0, false},
                      FilterCase{"MaskBitSetInFile", ATTR_HIDDEN, 0xFF, ATTR_HIDDEN | ATTR_ARCHIVE, 0, true},
                      FilterCase{"MaskBitNotInFile", ATTR_HIDDEN, 0xFF, ATTR_ARCHIVE, 0, false},
                      FilterCase{"EncryptedIs0x40", ATTR_ENCRYPTED, 0xFF, 0x40, 0, true},
                      FilterCase{"CompressedIs0x800", ATTR_COMPRESSED, 0xFF, 0x800, 0, true},
                      FilterCase{"ReparsePoint", ATTR_REPARSE_POINT, 0xFF, 0x400, 0, true},
                      FilterCase{"UnknownBitIgnored", 0x80, 0xFF, 0x80, 0, false},
                      FilterCase{"ZeroMaskAcceptsNothing", 0, 0xFF, 0xFFFF, 0, false},
                      FilterCase{"MaskWithoutValidAttributes", ATTR_HIDDEN, 0xFB, ATTR_HIDDEN, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

class StateFilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(StateFilterTest, Accept) {
  auto p = Make(GetParam());
  CFileStateFilter filter(GetParam().mask);
  EXPECT_EQ(filter.Accept(p.get()), GetParam().expected);
}

// 0xBF is 0xFF without 0x40, and that one missing valid bit turns both an all-ones match and a
// mask 7 match into a rejection.
INSTANTIATE_TEST_SUITE_P(
    Cases, StateFilterTest,
    ::testing::Values(FilterCase{"Mask7RejectsExisting", 7, 0xFF, 0, 0, false},
                      FilterCase{"Mask7AcceptsDeleted", 7, 0xFF, 0, FILE_STATE_DELETED, true},
                      FilterCase{"Mask7AcceptsLost", 7, 0xFF, 0, FILE_STATE_LOST, true},
                      FilterCase{"Mask7AcceptsReconstructed", 7, 0xFF, 0, FILE_STATE_RECONSTRUCTED, true},
                      FilterCase{"Mask7AcceptsFatMadeUpFolder", 7, 0xFF, 0, 0x29, true},
                      FilterCase{"Mask7AcceptsRaw", 7, PROP_ALL_RAW, 0, FILE_STATE_RAW, true},
                      FilterCase{"AllOnesAcceptsExisting", FILTER_ACCEPT_ALL, 0xFF, 0, 0, true},
                      FilterCase{"AllOnesNeedsStateValid", FILTER_ACCEPT_ALL, 0xBF, 0, 0, false},
                      FilterCase{"Mask7NeedsStateValid", 7, 0xBF, 0, FILE_STATE_DELETED, false},
                      FilterCase{"MaskWithoutLowBits", 0x10, 0xFF, 0, FILE_STATE_DELETED, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileFilterTest, NullPropertiesAreRejected) {
  EXPECT_FALSE(CFileAttributeFilter(FILTER_ACCEPT_ALL).Accept(nullptr));
  EXPECT_FALSE(CFileStateFilter(FILTER_ACCEPT_ALL).Accept(nullptr));
}

}  // namespace
}  // namespace velmora
