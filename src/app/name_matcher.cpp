/*
 * Turns a wildcard text into a regular expression once, then tests names against it. The
 * constructor widens the text, adds outer asterisks, folds runs, adjusts a final question mark and
 * translates the characters, each step working on the result of the one before. Names are widened
 * in the same way as the text, so both sides compare in the same units.
 */
#include "app/name_matcher.h"

#include <boost/regex.hpp>
#include <cstdio>

namespace velmora {
namespace {

// Any one character a file name can hold in the search's sense: not a slash, asterisk,
// question mark, colon, double quote, less-than, greater-than or vertical bar.
constexpr wchar_t kNameCharacter[] = L"[^/\\x2A\\x3F:\"<>|]";

std::wstring Widen(std::u16string_view text) {
  std::wstring out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, which one "?"
      // matches where wchar_t has 32 bits. An unpaired surrogate is kept as it is.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    out.push_back(static_cast<wchar_t>(c));
  }
  return out;
}

// Step 2: a run of asterisks together with the question marks touching it is one "*".
std::wstring FoldAsteriskRuns(const std::wstring& text) {
  // The lone asterisks come last; tried first, they would take only the "*" of "*?" and leave the
  // question mark behind.
  static const boost::wregex runs(L"(\\*+\\?+)|(\\?+\\*+)|(\\*+)");
  return boost::regex_replace(text, runs, L"*");
}

std::wstring ToExpression(const std::wstring& wildcard) {
  std::wstring out;
  for (wchar_t c : wildcard) {
    switch (c) {
      case L'*':
        out += std::wstring(kNameCharacter) + L"*";
        break;
      case L'?':
        out += std::wstring(kNameCharacter) + L"{1}";
        break;
      case L'[':
      case L']':
      case L'{':
      case L'}':
      case L'(':
      case L')':
      case L'+':
      case L'|':
      case L'^':
      case L'$':
      case L'-':
      case L'.':
      case L'\\': {
        wchar_t escaped[8];
        // Written as a hex code, the character loses its special meaning: "." becomes "\x2e". All
        // the characters listed above need just two digits, so the buffer suffices.
        std::swprintf(escaped, 8, L"\\x%02x", static_cast<unsigned>(c));
        out += escaped;
        break;
      }
      default:
        out.push_back(c);
    }
  }
  return out;
}

}  // namespace

struct NameMatcher::Compiled {
  boost::wregex regex;
};

NameMatcher::NameMatcher(std::u16string_view text, bool matchCase, bool wholeWord, bool forFind) {
  std::wstring wildcard = Widen(text);
  if (wildcard.empty()) {
    empty_ = true;
    return;
  }
  // "img" becomes "*img*", but "?mg" becomes "?mg*" and stays tied to the start of the name. A
  // text with its own asterisk, such as "*.jpg", is left as typed.
  if (wildcard.find(L'*') == std::wstring::npos && !wholeWord) {
    wildcard += L'*';
    if (wildcard.front() != L'?') wildcard.insert(wildcard.begin(), L'*');
  }
  wildcard = FoldAsteriskRuns(wildcard);
  // Reached with a final "?" when the text had an asterisk or wholeWord was set: "a*b?" becomes
  // "a*b*", while "a*.jp?" keeps its "?" unless forFind is set.
  if (wildcard.back() == L'?' && (forFind || wildcard.find(L'.') == std::wstring::npos))
    wildcard.back() = L'*';
  expression_ = ToExpression(wildcard);
  const boost::regex::flag_type flags =
      matchCase ? boost::regex::perl : boost::regex::perl | boost::regex::icase;
  compiled_ = std::make_unique<Compiled>(Compiled{boost::wregex(expression_, flags)});
}

// Defined here because unique_ptr can only delete Compiled where the type is complete.
NameMatcher::~NameMatcher() = default;
NameMatcher::NameMatcher(NameMatcher&&) noexcept = default;
NameMatcher& NameMatcher::operator=(NameMatcher&&) noexcept = default;

bool NameMatcher::Matches(std::u16string_view name) const {
  // Must come first: an empty text leaves compiled_ null.
  if (empty_) return true;
  return boost::regex_match(Widen(name), compiled_->regex);
}

bool NameMatcher::IsValidText(std::u16string_view text) {
  return text.find_first_of(u"\\/:\"<>|") == std::u16string_view::npos;
}

}  // namespace velmora
