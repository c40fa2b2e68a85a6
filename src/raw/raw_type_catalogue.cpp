#include "raw/raw_type_catalogue.h"

#include <algorithm>
#include <array>

#include "raw/analysers/raw_type_registration.h"

namespace velmora {

namespace {

struct GroupName {
  RawCategory category;
  std::u16string_view name;
  int32_t textId;
};

constexpr std::array<GroupName, 6> kGroupNames = {{
    {RawCategory::Multimedia, u"Multimedia", 176},
    {RawCategory::Graphics, u"Graphics", 173},
    {RawCategory::Documents, u"Documents", 174},
    {RawCategory::Archives, u"Archives", 175},
    {RawCategory::Email, u"Email", 177},
    {RawCategory::Databases, u"Databases and Financials", 178},
}};

char16_t AsciiUpper(char16_t c) {
  return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

// Folds only a to z, independent of the locale, so a non-ASCII letter equals nothing but itself.
bool EqualIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

}  // namespace

RawTypeCatalogue::RawTypeCatalogue() {
  struct Placed {
    int32_t position;
    RawTypeEntry entry;
  };
  std::vector<std::vector<Placed>> placed(kGroupNames.size());
  for (const RawAnalyserFamily* family : RawAnalyserFamilies()) {
    for (const RawTypeDecl& type : family->types) {
      typeLimit_ = std::max(typeLimit_, type.typeId + 1);
      const auto group = static_cast<size_t>(type.category);
      if (group >= placed.size()) continue;  // unlisted
      placed[group].push_back({type.position, {type.typeId, type.displayName, type.extension, type.textId}});
    }
  }
  entries_.resize(placed.size());
  for (size_t g = 0; g < placed.size(); ++g) {
    std::stable_sort(placed[g].begin(), placed[g].end(),
                     [](const Placed& a, const Placed& b) { return a.position < b.position; });
    for (const Placed& p : placed[g]) entries_[g].push_back(p.entry);
  }
  for (size_t g = 0; g < kGroupNames.size(); ++g)
    groups_.push_back({kGroupNames[g].name, kGroupNames[g].textId, entries_[g]});
}

// Initialisation of a function-local static is thread-safe, so the first call may come from
// several threads at once.
const RawTypeCatalogue& RawTypeCatalogue::Instance() {
  static const RawTypeCatalogue catalogue;
  return catalogue;
}

std::span<const RawTypeGroup> RawTypeCatalogue::Groups() const { return groups_; }

const RawTypeEntry* RawTypeCatalogue::FindByTextId(int32_t textId) const {
  if (textId == 0) return nullptr;
  for (const auto& group : groups_) {
    for (const auto& entry : group.entries) {
      if (entry.textId == textId) return &entry;
    }
  }
  return nullptr;
}

const RawTypeEntry* RawTypeCatalogue::FindByType(int32_t typeId) const {
  for (const auto& group : groups_) {
    for (const auto& entry : group.entries) {
      if (entry.typeId == typeId) return &entry;
    }
  }
  return nullptr;
}

const RawTypeEntry* RawTypeCatalogue::FindByExtension(std::u16string_view extension) const {
  if (extension.empty()) return nullptr;
  for (const auto& group : groups_) {
    for (const auto& entry : group.entries) {
      if (EqualIgnoringAsciiCase(entry.extension, extension)) return &entry;
    }
  }
  return nullptr;
}

const RawTypeEntry* RawTypeCatalogue::FindByShownExtension(std::u16string_view extension) const {
  if (extension.empty()) return nullptr;
  for (const auto& group : groups_) {
    for (const auto& entry : group.entries) {
      for (const auto& shown : ShownExtensions(entry)) {
        if (EqualIgnoringAsciiCase(shown, extension)) return &entry;
      }
    }
  }
  return nullptr;
}

std::vector<std::u16string> ShownExtensions(const RawTypeEntry& entry) {
  std::vector<std::u16string> out;
  auto add = [&out](std::u16string_view text) {
    std::u16string lower;
    for (char16_t c : text)
      lower.push_back((c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c);
    // Dropping empty pieces lets the splitter below cut at each separator without checks; dropping
    // repeats keeps the entry's own extension from appearing twice.
    if (!lower.empty() && std::find(out.begin(), out.end(), lower) == out.end()) out.push_back(lower);
  };
  add(entry.extension);
  const std::u16string_view name = entry.displayName;
  // Searching from the end picks the last parentheses, so earlier ones in a name do no harm. The
  // order test below also keeps the length close - open - 1 from wrapping around.
  const size_t open = name.rfind(u'(');
  const size_t close = name.rfind(u')');
  if (open != std::u16string_view::npos && close != std::u16string_view::npos && open < close) {
    const std::u16string_view inside = name.substr(open + 1, close - open - 1);
    size_t start = 0;
    for (size_t i = 0; i <= inside.size(); ++i) {
      // The end of the text counts as a separator, and it must be tested first because inside[i]
      // would be out of range there. For ".jpg.jpeg" the cuts fall at 0, 4 and 9 and give an empty
      // piece, "jpg" and "jpeg"; the first is dropped and "jpg" is already listed, leaving jpg and
      // jpeg.
      if (i == inside.size() || inside[i] == u'.' || inside[i] == u'/') {
        add(inside.substr(start, i - start));
        start = i + 1;
      }
    }
  }
  return out;
}

std::vector<int32_t> RawTypeCatalogue::AllTypeIds() const {
  std::vector<int32_t> ids;
  for (const auto& group : groups_) {
    for (const auto& entry : group.entries) ids.push_back(entry.typeId);
  }
  return ids;
}

}  // namespace velmora
