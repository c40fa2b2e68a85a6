/*
 * Turns a recorded UTF-16 name into one path component in UTF-8. Bad units are replaced before the
 * conversion, while the dot names and the length are tested after it, because the limit counts
 * bytes of the finished text. SafeNameOf only screens out a missing name and then goes through
 * SafeFileName.
 */
#include "filetree/recover/safe_name.h"

#include "filetree/utf.h"

namespace velmora {

namespace {

// An extension longer than this is not worth keeping when a name must be cut.
constexpr size_t kKeptExtensionMax = 16;

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Cuts `text` to at most `limit` bytes without splitting a UTF-8 sequence.
std::string CutAtCharacter(std::string_view text, size_t limit) {
  if (text.size() <= limit) {
    return std::string(text);
  }
  size_t end = limit;
  // text[end] is the first byte dropped; if it continues a character, that character goes as a
  // whole. With a limit of 240 and a three-byte character starting at 239, end steps back to 239.
  while (end > 0 && IsContinuationByte(text[end])) {
    --end;
  }
  return std::string(text.substr(0, end));
}

std::string LimitLength(const std::string& name) {
  if (name.size() <= SAFE_NAME_MAX_BYTES) {
    return name;
  }
  const size_t dot = name.rfind('.');
  std::string_view extension;
  // A dot at position 0 starts a hidden name, not an extension. The 16 bytes include the dot.
  if (dot != std::string::npos && dot > 0 && name.size() - dot <= kKeptExtensionMax) {
    extension = std::string_view(name).substr(dot);
  }
  const std::string_view stem = std::string_view(name).substr(0, name.size() - extension.size());
  return CutAtCharacter(stem, SAFE_NAME_MAX_BYTES - extension.size()) + std::string(extension);
}

}  // namespace

std::string SafeFileName(std::u16string_view name) {
  while (!name.empty() && name.back() == u'\0') {
    name.remove_suffix(1);
  }
  std::u16string cleaned(name);
  for (char16_t& c : cleaned) {
    if (c == u'/' || c == u'\0') {
      c = u'_';
    }
  }
  const std::string utf8 = Utf16ToUtf8(cleaned);
  if (utf8.empty()) {
    return SAFE_NAME_FOR_EMPTY;
  }
  if (utf8 == "." || utf8 == "..") {
    return "_" + utf8;
  }
  return LimitLength(utf8);
}

std::string SafeNameOf(IFileProperties* properties) {
  if (properties == nullptr) {
    return SAFE_NAME_FOR_EMPTY;
  }
  const char16_t* name = properties->GetName();
  const int32_t length = properties->GetNameLength();
  if (name == nullptr || length <= 0) {
    return SAFE_NAME_FOR_EMPTY;
  }
  return SafeFileName(std::u16string_view(name, static_cast<size_t>(length)));
}

}  // namespace velmora
