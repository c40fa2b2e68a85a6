/*
 * Checks the two converters between UTF-16 and UTF-8 against tables of exact results. Each table
 * row becomes a test of its own, named after the row, and feeds one input to one converter.
 * Malformed input is expected to give U+FFFD in place of the bad units while the text around it
 * survives. A last test chains both converters.
 */
#include "filetree/utf.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace velmora {
namespace {

struct Utf16Case {
  const char* name;
  std::u16string in;
  std::string expected;
};

// GoogleTest finds this overload through the argument's namespace, so it has to stay beside the
// struct; a failure then shows the row's name rather than a dump of its bytes.
void PrintTo(const Utf16Case& c, std::ostream* os) { *os << c.name; }

class Utf16ToUtf8Test : public ::testing::TestWithParam<Utf16Case> {};

TEST_P(Utf16ToUtf8Test, Converts) { EXPECT_EQ(Utf16ToUtf8(GetParam().in), GetParam().expected); }

// An unpaired surrogate costs one U+FFFD, and a high one must not swallow the unit after it: D83D
// D83D DE00 gives U+FFFD, then U+1F600. The "b" stands in a literal of its own because \xbd would
// take it as another hex digit. EmbeddedNul passes the length 3, since construction from a plain
// literal stops at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf16ToUtf8Test,
    ::testing::Values(Utf16Case{"Empty", u"", ""},
                      Utf16Case{"Ascii", u"DCIM/IMG_0001.JPG", "DCIM/IMG_0001.JPG"},
                      Utf16Case{"TwoByte", u"\u00e9t\u00e9", "\xc3\xa9t\xc3\xa9"},
                      Utf16Case{"ThreeByte", u"\u6587\u4ef6", "\xe6\x96\x87\xe4\xbb\xb6"},
                      Utf16Case{"LastBmp", u"\uffff", "\xef\xbf\xbf"},
                      Utf16Case{"Astral", u"\U0001F600", "\xf0\x9f\x98\x80"},
                      Utf16Case{"HighestScalar", u"\U0010FFFF", "\xf4\x8f\xbf\xbf"},
                      Utf16Case{"LoneHighAtEnd", std::u16string{u'a', char16_t(0xD83D)}, "a\xef\xbf\xbd"},
                      Utf16Case{"LoneLow", std::u16string{char16_t(0xDE00), u'b'},
                                "\xef\xbf\xbd"
                                "b"},
                      Utf16Case{"HighThenHigh",
                                std::u16string{char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)},
                                "\xef\xbf\xbd\xf0\x9f\x98\x80"},
                      Utf16Case{"ReversedPair", std::u16string{char16_t(0xDE00), char16_t(0xD83D)},
                                "\xef\xbf\xbd\xef\xbf\xbd"},
                      Utf16Case{"EmbeddedNul", std::u16string(u"a\0b", 3), std::string("a\0b", 3)}),
    [](const auto& info) { return std::string(info.param.name); });

struct Utf8Case {
  const char* name;
  std::string in;
  std::u16string expected;
};

void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.name; }

class Utf8ToUtf16Test : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8ToUtf16Test, Converts) { EXPECT_EQ(Utf8ToUtf16(GetParam().in), GetParam().expected); }

const std::u16string kBad(1, char16_t(0xFFFD));

// Malformed sequences cost one U+FFFD per byte, not one per sequence. C0 AF would decode to "/"
// (0x2F), ED A0 80 to the surrogate D800 and F4 90 80 80 to 0x110000, just past the last code
// point, so they give two, three and four.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8ToUtf16Test,
    ::testing::Values(Utf8Case{"Ascii", "abc", u"abc"}, Utf8Case{"TwoByte", "\xc3\xa9", u"\u00e9"},
                      Utf8Case{"ThreeByte", "\xe6\x96\x87", u"\u6587"},
                      Utf8Case{"Astral", "\xf0\x9f\x98\x80", u"\U0001F600"},
                      Utf8Case{"StrayContinuation",
                               "\x80"
                               "a",
                               kBad + u"a"},
                      Utf8Case{"CutAtEnd", "a\xe6\x96", u"a" + kBad + kBad},
                      Utf8Case{"CutByAscii",
                               "\xe6"
                               "a",
                               kBad + u"a"},
                      Utf8Case{"Overlong", "\xc0\xaf", kBad + kBad},
                      Utf8Case{"EncodedSurrogate", "\xed\xa0\x80", kBad + kBad + kBad},
                      Utf8Case{"AboveMax", "\xf4\x90\x80\x80", kBad + kBad + kBad + kBad},
                      Utf8Case{"BadLead", "\xff", kBad}),
    [](const auto& info) { return std::string(info.param.name); });

// Only well-formed text can come back unchanged, as a lone surrogate would return as U+FFFD.
// U+10000 is the lowest code point that needs a surrogate pair.
TEST(UtfRoundTripTest, WellFormedTextSurvives) {
  const std::u16string text = u"Caf\u00e9 \u6587\u4ef6 \U0001F600 \U00010000 end";
  EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(text)), text);
}

}  // namespace
}  // namespace velmora
