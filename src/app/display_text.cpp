/*
 * Turns UTF-16 names and UTF-8 text into printable UTF-8. Both entry points decode their input to
 * code points and pass them to AppendCodePoint, which alone decides between an escape and plain
 * output. Input that does not decode is never dropped: a lone surrogate goes on as a code point
 * and is escaped there, while a bad byte is escaped by DisplayText itself.
 */
#include "app/display_text.h"

#include <cstdint>
#include <cstdio>

namespace velmora {

namespace {

// Code points that print nothing visible or steer the terminal or the text direction.
bool NeedsEscape(char32_t c) {
  // The surrogate range is listed so that AppendUtf8 is never handed a value that UTF-8 cannot
  // carry.
  return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0xAD || c == 0x061C ||
         (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) ||
         c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) || (c >= 0xD800 && c <= 0xDFFF);
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    // For example, U+00E9 gives C3 A9: the upper bits 3 go into the lead byte, the low six bits 29
    // into the next.
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void AppendCodePoint(std::string& out, char32_t c) {
  char escape[16];
  if (c == '\\') {
    out += "\\\\";
  } else if (c < 0x80 && NeedsEscape(c)) {
    std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(c));
    out += escape;
  } else if (NeedsEscape(c)) {
    std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
    out += escape;
  } else {
    AppendUtf8(out, c);
  }
}

// Length of the UTF-8 sequence that starts with `lead`, 0 for a byte that cannot start one.
size_t SequenceLength(uint8_t lead) {
  if (lead < 0x80) return 1;
  // C0 and C1 could only start overlong forms, and F5 and above would pass U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

std::string DisplayName(std::u16string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    const char16_t unit = name[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < name.size() && name[i + 1] >= 0xDC00 &&
        name[i + 1] <= 0xDFFF) {
      // For example, D83D DE00 gives 10000 + (3D << 10) + 200 = 1F600, all in hex.
      AppendCodePoint(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                               (static_cast<char32_t>(name[i + 1]) - 0xDC00));
      ++i;
      continue;
    }
    if (unit == u'/') {
      // A "/" inside a name (damage, or a flipped bit) would read as a folder in a path.
      out += "\\x2F";
      continue;
    }
    AppendCodePoint(out, unit);  // a lone surrogate is escaped there
  }
  return out;
}

std::string DisplayText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<uint8_t>(text[i]);
    const size_t length = SequenceLength(lead);
    bool valid = length > 0 && i + length <= text.size();
    // Keeps the payload bits of the lead byte; for length 0 the value is meaningless but valid is
    // already false.
    char32_t c = length == 1 ? lead : (length == 2 ? lead & 0x1F : (length == 3 ? lead & 0x0F : lead & 0x07));
    for (size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) valid = false;
      c = (c << 6) | (next & 0x3F);
    }
    // Overlong three- and four-byte forms, and code points past U+10FFFF.
    if (valid && ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF))))
      valid = false;
    if (!valid) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(lead));
      out += escape;
      // Only the lead byte is consumed, so a good character right after it survives: E2 41 gives
      // "\xE2A".
      ++i;
      continue;
    }
    AppendCodePoint(out, c);
    i += length;
  }
  return out;
}

}  // namespace velmora
