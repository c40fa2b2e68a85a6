/*
 * Encodes wide text one wchar_t at a time through a four-byte scratch buffer, so that the byte
 * limit is tested on whole characters before anything is appended.
 */
#include "log/wide_text.h"

#include <cstdint>

namespace velmora {

namespace {

// `out` must have room for four bytes. For example, 0x20AC takes the three-byte branch and gives
// E2 82 AC.
size_t EncodeScalar(uint32_t c, char* out) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
    c = 0xFFFD;
  }
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

}  // namespace

std::string WideToUtf8(std::wstring_view text, size_t maxBytes) {
  std::string out;
  // One byte per character is exact for ASCII; longer encodings make the string grow.
  out.reserve(text.size());
  char encoded[4];
  for (wchar_t w : text) {
    size_t n = EncodeScalar(static_cast<uint32_t>(w), encoded);
    if (out.size() + n > maxBytes) {
      break;
    }
    out.append(encoded, n);
  }
  return out;
}

}  // namespace velmora
