// Conversions between the UTF-16 names of the tree and UTF-8 for files and the terminal.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

// Names read from a damaged disk may hold a lone surrogate; it becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

// Every byte that does not start a well-formed sequence (stray continuation bytes, cut
// sequences, overlong forms, encoded surrogates, values above U+10FFFF) becomes one U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);

}  // namespace velmora
