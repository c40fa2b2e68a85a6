// wchar_t text of the log (UTF-32 on Linux) as UTF-8 bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

// Values that are no Unicode scalar (surrogates, above U+10FFFF) become U+FFFD. Stops
// before a character that would take the result past `maxBytes`, so a cut never splits
// a character.
std::string WideToUtf8(std::wstring_view text, size_t maxBytes = std::string::npos);

}  // namespace velmora
