#include "app/display_text.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

// The row's name becomes the test's suffix, so it must be unique in its table and hold only
// characters GoogleTest accepts there.
struct NameRow {
  std::string name;
  std::u16string input;
  std::string shown;
};

class DisplayNameTest : public testing::TestWithParam<NameRow> {};

TEST_P(DisplayNameTest, ControlAndInvisibleCharactersAreEscaped) {
  EXPECT_EQ(DisplayName(GetParam().input), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Names, DisplayNameTest,
    testing::Values(NameRow{"PlainAscii", u"IMG_0001.JPG", "IMG_0001.JPG"},
                    NameRow{"AccentsAndCjkPass", u"caf\u00e9 \u5199\u771f.jpg",
                            "caf\xc3\xa9 \xe5\x86\x99\xe7\x9c\x9f.jpg"},
                    NameRow{"EscapeSequence", u"a\x1b[31mred\x1b[0m.txt", "a\\x1B[31mred\\x1B[0m.txt"},
                    NameRow{"BellAndDelete", u"ring\x07\x7f.txt", "ring\\x07\\x7F.txt"},
                    NameRow{"NewlineAndCarriageReturn", u"two\nlines\r", "two\\x0Alines\\x0D"},
                    NameRow{"C1Control", u"csi\u009b2J", "csi\\u009B2J"},
                    NameRow{"BidiOverride", u"gpj.\u202eexe", "gpj.\\u202Eexe"},
                    NameRow{"LoneHighSurrogate", std::u16string(u"a") + char16_t(0xD800) + u"b", "a\\uD800b"},
                    NameRow{"LoneLowSurrogate", std::u16string(1, char16_t(0xDC01)), "\\uDC01"},
                    NameRow{"PairIsKept", u"\U0001F600", "\xF0\x9F\x98\x80"},
                    NameRow{"BackslashIsDoubled", u"a\\x1B", "a\\\\x1B"}),
    [](const testing::TestParamInfo<NameRow>& info) { return info.param.name; });

struct TextRow {
  std::string name;
  std::string input;
  std::string shown;
};

class DisplayTextTest : public testing::TestWithParam<TextRow> {};

TEST_P(DisplayTextTest, Utf8PassesBadBytesAndControlsAreEscaped) {
  EXPECT_EQ(DisplayText(GetParam().input), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Texts, DisplayTextTest,
                         testing::Values(TextRow{"Path", "/dest/1 FAT32/DCIM/a.jpg",
                                                 "/dest/1 FAT32/DCIM/a.jpg"},
                                         TextRow{"Escape", "x\x1b]0;title\x07", "x\\x1B]0;title\\x07"},
                                         TextRow{"Utf8Kept", "caf\xc3\xa9", "caf\xc3\xa9"},
                                         TextRow{"StrayContinuationByte", "a\x80z", "a\\x80z"},
                                         TextRow{"TruncatedSequence", "a\xe2\x82", "a\\xE2\\x82"},
                                         TextRow{"OverlongSlash", "\xc0\xaf", "\\xC0\\xAF"},
                                         TextRow{"EncodedSurrogate", "\xed\xa0\x80", "\\uD800"},
                                         TextRow{"EncodedC1", "\xc2\x9b", "\\u009B"}),
                         [](const testing::TestParamInfo<TextRow>& info) { return info.param.name; });

}  // namespace
}  // namespace velmora
