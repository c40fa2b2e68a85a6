/*
 * Converts between UTF-16 and UTF-8 by way of single code points: one side decodes a code point,
 * the other appends it. Ill-formed input does not stop a conversion; it yields U+FFFD and decoding
 * goes on behind it. Both directions therefore return a result for whatever they are given.
 */
#include "filetree/utf.h"

#include <cstdint>

namespace velmora {

namespace {

bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Expects a code point of at most U+10FFFF that is no surrogate; the callers see to that. U+20AC
// takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(char32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void AppendUtf16(char32_t c, std::u16string* out) {
  if (c < 0x10000) {
    out->push_back(static_cast<char16_t>(c));
    return;
  }
  // The 20 bits left after the subtraction are split in two halves of ten. U+1F600 leaves 0xF600,
  // which gives D83D and DE00.
  c -= 0x10000;
  out->push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
  out->push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
}

// Length of the sequence that `lead` starts and the smallest value it may carry (so that
// overlong forms are refused); 0 for a byte that starts nothing.
int SequenceLength(uint8_t lead, char32_t* value, char32_t* minimum) {
  if (lead < 0x80) {
    *value = lead;
    *minimum = 0;
    return 1;
  }
  if ((lead & 0xE0) == 0xC0) {
    *value = lead & 0x1F;
    *minimum = 0x80;
    return 2;
  }
  if ((lead & 0xF0) == 0xE0) {
    *value = lead & 0x0F;
    *minimum = 0x800;
    return 3;
  }
  if ((lead & 0xF8) == 0xF0) {
    *value = lead & 0x07;
    *minimum = 0x10000;
    return 4;
  }
  return 0;
}

// Decodes one scalar at text[*pos] and moves past it; an ill-formed start yields U+FFFD
// and moves one byte.
char32_t DecodeUtf8(std::string_view text, size_t* pos) {
  char32_t value = 0;
  char32_t minimum = 0;
  int length = SequenceLength(static_cast<uint8_t>(text[*pos]), &value, &minimum);
  // The caller keeps *pos below the size, so the subtraction cannot wrap. A sequence cut off by
  // the end of the text is refused before its missing bytes are read.
  if (length == 0 || text.size() - *pos < static_cast<size_t>(length)) {
    ++*pos;
    return REPLACEMENT_CHARACTER;
  }
  for (int i = 1; i < length; ++i) {
    uint8_t next = static_cast<uint8_t>(text[*pos + i]);
    if ((next & 0xC0) != 0x80) {
      // Moves past the lead byte only, so the byte that broke the sequence is decoded again as a
      // possible start: E2 41 gives U+FFFD and then "A".
      ++*pos;
      return REPLACEMENT_CHARACTER;
    }
    value = (value << 6) | (next & 0x3F);
  }
  // C0 80 decodes to 0, below the two-byte minimum of 0x80, and is refused here.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    ++*pos;
    return REPLACEMENT_CHARACTER;
  }
  *pos += static_cast<size_t>(length);
  return value;
}

}  // namespace

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      // Reverses the split in AppendUtf16: D83D DE00 becomes 0x10000 + 0xF400 + 0x200, which is
      // U+1F600. The low half is used up here, hence the extra step of i.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      c = REPLACEMENT_CHARACTER;
    }
    AppendUtf8(c, &out);
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    AppendUtf16(DecodeUtf8(text, &pos), &out);
  }
  return out;
}

}  // namespace velmora
