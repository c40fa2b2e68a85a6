/*
 * Holds the state behind a settings screen: a working copy of the scan options and a tree of
 * carved-file types with check marks. Clicks and edits change only this copy, and WriteBack hands
 * it to the caller. The check marks decide which types are chosen; options_.rawTypeIds keeps its
 * first value, and WriteBack builds the list anew from the marks.
 */
#include "app/screens/advanced_settings.h"

#include <algorithm>
#include <array>
#include <climits>

#include "app/screens/ui_text.h"
#include "filetree/utf.h"
#include "raw/raw_type_catalogue.h"

namespace velmora {
namespace {

struct CategorySample {
  std::u16string_view name;
  std::u16string_view sampleFile;
};

// The tree's order, with the file each category borrows its icon from.
constexpr auto kCategories = std::to_array<CategorySample>({
    {u"Graphics", u"file.bmp"},
    {u"Documents", u"file.doc"},
    {u"Archives", u"file.cab"},
    {u"Multimedia", u"file.wav"},
    {u"Email", u"file.pst"},
    {u"Databases and Financials", u"file.mdb"},
});

}  // namespace

AdvancedSettings::AdvancedSettings(const ScanOptions& options) : options_(options) {
  const auto groups = RawTypeCatalogue::Instance().Groups();
  for (const CategorySample& sample : kCategories) {
    SettingsCategory category{std::u16string(sample.name), std::u16string(sample.sampleFile), {}};
    // A category the catalogue has no group for stays in the list with no types.
    auto group = std::find_if(groups.begin(), groups.end(),
                              [&](const RawTypeGroup& g) { return g.name == sample.name; });
    if (group != groups.end()) {
      for (const RawTypeEntry& entry : group->entries) {
        const bool checked = std::find(options.rawTypeIds.begin(), options.rawTypeIds.end(), entry.typeId) !=
                             options.rawTypeIds.end();
        // The installed language may name the type; the English name comes with its analyser.
        const std::u16string name =
            Utf8ToUtf16(UiStrings::Instance().TextOr(entry.textId, Utf16ToUtf8(entry.displayName)));
        category.types.push_back({entry.typeId, name, std::u16string(entry.extension), checked});
      }
    }
    categories_.push_back(std::move(category));
  }
}

int32_t AdvancedSettings::CategoryState(size_t category) const {
  const auto& types = categories_.at(category).types;
  const auto checked =
      std::count_if(types.begin(), types.end(), [](const SettingsType& t) { return t.checked; });
  // Zero is tested before the full count, so a category without types is unchecked rather than
  // checked (0 of 0).
  if (checked == 0) return TREE_UNCHECKED;
  return static_cast<size_t>(checked) == types.size() ? TREE_CHECKED : TREE_PARTIAL;
}

int32_t AdvancedSettings::TypeState(size_t category, size_t type) const {
  return categories_.at(category).types.at(type).checked ? TREE_CHECKED : TREE_UNCHECKED;
}

void AdvancedSettings::ClickCategory(size_t category) {
  // A partly checked category becomes fully checked; only a fully checked one is cleared.
  const bool check = CategoryState(category) != TREE_CHECKED;
  for (SettingsType& t : categories_.at(category).types) t.checked = check;
}

void AdvancedSettings::ClickType(size_t category, size_t type) {
  SettingsType& t = categories_.at(category).types.at(type);
  t.checked = !t.checked;
}

void AdvancedSettings::SetRawEnabled(bool on) {
  options_.rawEnabled = on ? 1 : 0;
  // Carving alone makes no sense with carving off. Turning carving on again does not bring rawOnly
  // back.
  if (!on) options_.rawOnly = 0;
}

int64_t AdvancedSettings::ParseSizeText(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Capping at each digit keeps the product far from int64_t overflow: 3000000000 passes the
    // limit at its tenth digit and gives 2147483647, and further digits are not read.
    if (value > INT32_MAX) {
      value = INT32_MAX;
      break;
    }
  }
  // Text without leading digits gives 0, "12abc" gives 12 and "-5" gives 0.
  return negative ? 0 : value;
}

std::string AdvancedSettings::SetMaxFileSizeText(std::string_view text) {
  options_.rawMaxFileSize = ParseSizeText(text);
  return std::to_string(options_.rawMaxFileSize);
}

void AdvancedSettings::Default() {
  options_.rawMaxFileSize = DEFAULT_RAW_MAX_FILE_SIZE;
  options_.rawEnabled = 1;
  options_.rawOnly = 0;
  for (auto& category : categories_) {
    for (auto& t : category.types) t.checked = true;
  }
}

void AdvancedSettings::WriteBack(ScanOptions& options) const {
  // This overwrites every option of the caller's; the type list then follows the tree's order and
  // is empty when nothing is checked.
  options = options_;
  options.rawTypeIds.clear();
  for (const auto& category : categories_) {
    for (const auto& t : category.types) {
      if (t.checked) options.rawTypeIds.push_back(t.typeId);
    }
  }
}

}  // namespace velmora
