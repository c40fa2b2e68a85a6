// The carvable types the user can choose, in the six groups of the settings page, gathered
// from the analyser families' declarations (raw_type_registration.h). The analysers also
// report a few numbers that are not offered here, and those finds are never listed.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

struct RawTypeEntry {
  int32_t typeId;
  std::u16string_view displayName;
  std::u16string_view extension;  // upper case, no dot
  int32_t textId;                 // string-table number of the display name; 0 for a fixed text
};

struct RawTypeGroup {
  std::u16string_view name;
  int32_t textId;  // string-table number of the group's name
  std::span<const RawTypeEntry> entries;
};

// The extensions an entry's display name shows in its closing parentheses, lower case and
// without dots, in the order shown: "JPEG Graphics file(.jpg.jpeg)" gives jpg and jpeg,
// "HTML Documents file(.htm/.html)" htm and html. The entry's own extension comes first
// when the name does not show it.
std::vector<std::u16string> ShownExtensions(const RawTypeEntry& entry);

class RawTypeCatalogue {
 public:
  RawTypeCatalogue(const RawTypeCatalogue&) = delete;
  RawTypeCatalogue& operator=(const RawTypeCatalogue&) = delete;
  // The one table of the process, built on first use.
  static const RawTypeCatalogue& Instance();

  // "Multimedia", "Graphics", "Documents", "Archives", "Email", "Databases and Financials".
  std::span<const RawTypeGroup> Groups() const;
  // Searches the groups in order; null for a number the catalogue does not offer.
  const RawTypeEntry* FindByType(int32_t typeId) const;
  // The entry whose extension equals `extension` ignoring ASCII case ("jpg", "Jpg"); a
  // leading dot is not accepted. Null when none does.
  const RawTypeEntry* FindByExtension(std::u16string_view extension) const;
  // The entry whose display name shows `extension` among its extensions (see
  // ShownExtensions), ignoring ASCII case: "jpeg" finds the JPEG entry, "html" the HTML one.
  const RawTypeEntry* FindByShownExtension(std::u16string_view extension) const;
  // Every type number in catalogue order: the selection a fresh process starts with.
  std::vector<int32_t> AllTypeIds() const;
  // One more than the highest type number any family declares, listed or not: the size of
  // tables indexed by type number.
  int32_t TypeLimit() const { return typeLimit_; }
  // The entry whose display name has string-table number `textId`; null for none or 0.
  const RawTypeEntry* FindByTextId(int32_t textId) const;

 private:
  RawTypeCatalogue();

  std::vector<std::vector<RawTypeEntry>> entries_;  // one list per group
  std::vector<RawTypeGroup> groups_;
  int32_t typeLimit_ = 0;
};

}  // namespace velmora
