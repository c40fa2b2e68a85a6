/*
 * Serves the wizard's texts by number from two layers: a map of installed translations, looked at
 * first, and an English table fixed at compile time. The table and the list of ids are both
 * expanded from VELMORA_UI_TEXTS, the same macro that makes the UiText enumerators, so a row added
 * there reaches all three. UiStrings holds the map and falls back to the table, or to English
 * given by its caller, for a number the map lacks. IsUiTextNumber ignores the map and asks the
 * table and the RAW type catalogue.
 */
#include "app/screens/ui_text.h"

#include <algorithm>
#include <array>
#include <utility>

#include "raw/raw_type_catalogue.h"

namespace velmora {
namespace {

// One table row as searched at run time. The name from the macro is not kept, because lookups go
// by number. The view points at a string literal, so it stays valid for the whole run and can be
// handed out without a copy.
struct TextRow {
  int number;
  std::string_view english;
};

// Rows stand in the order of the macro, which is not numeric: 1927 comes after 1936, for instance.
// A binary search over this array could therefore miss rows unless it were sorted first.
constexpr auto kTexts = std::to_array<TextRow>({
#define VELMORA_UI_TEXT_ROW(name, number, english) {number, english},
    VELMORA_UI_TEXTS(VELMORA_UI_TEXT_ROW)
#undef VELMORA_UI_TEXT_ROW
});

// Entry i here and entry i of kTexts come from the same macro row, so the two arrays have equal
// length and order.
constexpr auto kIds = std::to_array<UiText>({
#define VELMORA_UI_TEXT_ID(name, number, english) UiText::name,
    VELMORA_UI_TEXTS(VELMORA_UI_TEXT_ID)
#undef VELMORA_UI_TEXT_ID
});

// Walks the table from the front and returns a pointer into the static array, or nullptr when no
// row has the number. If two rows shared a number, the earlier one would answer for both.
const TextRow* FindRow(int number) {
  auto it = std::find_if(kTexts.begin(), kTexts.end(), [&](const TextRow& r) { return r.number == number; });
  return it == kTexts.end() ? nullptr : &*it;
}

}  // namespace

// The span refers to a static array, so callers may keep it; its order is the macro's, not
// ascending by number.
std::span<const UiText> AllUiTexts() { return kIds; }

std::string_view EnglishText(UiText id) {
  const TextRow* row = FindRow(static_cast<int>(id));
  // Every enumerator has a row, since both come from one macro; the empty view is reached only by
  // an id cast from some other integer.
  return row ? row->english : std::string_view();
}

bool IsUiTextNumber(int number) {
  // The three sources are joined by "or", so their order changes the cost and not the answer. The
  // screen texts go first because they need no catalogue.
  if (FindRow(number) != nullptr) return true;
  const auto& catalogue = RawTypeCatalogue::Instance();
  if (catalogue.FindByTextId(number) != nullptr) return true;
  // Held in a local so that begin() and end() below belong to one object, whatever Groups()
  // returns.
  const auto groups = catalogue.Groups();
  return std::any_of(groups.begin(), groups.end(), [&](const RawTypeGroup& g) { return g.textId == number; });
}

UiStrings& UiStrings::Instance() {
  // Built on the first call; the language guarantees that this happens once even if threads race
  // to it. That covers construction only: texts_ has no lock, so Install must not overlap a lookup
  // on another thread.
  static UiStrings strings;
  return strings;
}

std::string UiStrings::Text(UiText id) const {
  auto it = texts_.find(static_cast<int>(id));
  // Presence decides, not content: an installed text that is empty is returned as it is and does
  // not fall back to English.
  if (it != texts_.end()) return it->second;
  return std::string(EnglishText(id));
}

std::string UiStrings::CountText(UiText many, UiText one, uint64_t count) const {
  // Zero takes the plural wording too: "0 files", not "0 file".
  if (count != 1) return Text(many);
  const bool languageHasOne = texts_.count(static_cast<int>(one)) != 0;
  const bool languageHasMany = texts_.count(static_cast<int>(many)) != 0;
  // The plural stands in for one only when the language gives it without a singular. For
  // SummaryTotal (1332) and SummaryTotalOne (1344) with count 1: both or just 1344 installed gives
  // the installed 1344, just 1332 gives the installed 1332, and neither gives the English
  // singular. Without this check, the third case would put an English line into a translated
  // screen.
  return languageHasMany && !languageHasOne ? Text(many) : Text(one);
}

std::string UiStrings::TextOr(int number, std::string_view english) const {
  // Zero stands for "no number": it goes straight to the caller's English, even if the installed
  // map has an entry under 0.
  auto it = number != 0 ? texts_.find(number) : texts_.end();
  return it != texts_.end() ? it->second : std::string(english);
}

}  // namespace velmora
