// File-name wildcard patterns as the file search takes them: "*" any run of characters,
// "?" one character, and a text without "*" matches anywhere inside the name.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace velmora {

class NameMatcher {
 public:
  // `forFind` selects the Find dialog's reading of a final "?" (always "*"); the file search
  // turns a final "?" into "*" only when the text has no dot.
  NameMatcher(std::u16string_view text, bool matchCase, bool wholeWord = false, bool forFind = false);
  ~NameMatcher();
  NameMatcher(NameMatcher&&) noexcept;
  NameMatcher& operator=(NameMatcher&&) noexcept;

  // Whether the whole name matches. An empty text matches every name.
  bool Matches(std::u16string_view name) const;

  // The regular expression the text became (for tests and diagnostics).
  const std::wstring& Expression() const { return expression_; }

  // The name texts a search refuses: they hold a slash, backslash, colon, double quote,
  // less-than, greater-than or vertical bar.
  static bool IsValidText(std::u16string_view text);

 private:
  struct Compiled;
  std::wstring expression_;
  bool empty_ = false;
  std::unique_ptr<Compiled> compiled_;
};

}  // namespace velmora
