// Names and paths from a card, made safe to print on a terminal. A name may hold any code
// unit at all: an escape sequence in it would recolour or rewrite the user's terminal, a
// bidirectional override would make it read backwards. Control characters (C0, DEL, C1),
// invisible format characters, lone surrogates and bytes that are not UTF-8 are shown as
// escapes ("\x1B", "\u202E", "\uD800"); a backslash is doubled so that an escape cannot be
// faked. Everything else passes unchanged.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

// A UTF-16 name as display text (UTF-8): control and steering characters, a "\\" and a
// "/" (which would read as a folder in a path) are escaped.
std::string DisplayName(std::u16string_view name);

// A UTF-8 text (a path, a saved name) as display text; bytes that are not UTF-8 are
// escaped one by one.
std::string DisplayText(std::string_view text);

}  // namespace velmora
