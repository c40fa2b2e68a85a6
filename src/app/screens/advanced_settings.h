// The RAW page of the Advanced Settings dialog without its widgets: a copy of the scan
// options that the controls edit, the tri-state tree of carving types by category, the size
// edit's reading, "Default", and writing back on OK.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "scan/scan_options.h"

namespace velmora {

// Tree check states, as the tree's images number them.
inline constexpr int32_t TREE_UNCHECKED = 1;
inline constexpr int32_t TREE_CHECKED = 2;
inline constexpr int32_t TREE_PARTIAL = 3;

struct SettingsType {
  int32_t typeId = 0;
  std::u16string name;
  std::u16string extension;
  bool checked = false;
};

struct SettingsCategory {
  std::u16string name;
  std::u16string sampleFile;  // the file name whose icon the category shows
  std::vector<SettingsType> types;
};

class AdvancedSettings {
 public:
  // Copies `options`; types are checked when their number is in its rawTypeIds.
  explicit AdvancedSettings(const ScanOptions& options);

  const std::vector<SettingsCategory>& Categories() const { return categories_; }
  // TREE_CHECKED when every type is, TREE_UNCHECKED when none is, else TREE_PARTIAL.
  int32_t CategoryState(size_t category) const;
  int32_t TypeState(size_t category, size_t type) const;
  // A click: unchecked or partly checked becomes checked, checked becomes unchecked; a
  // category passes its new state to all its types.
  void ClickCategory(size_t category);
  void ClickType(size_t category, size_t type);

  bool RawEnabled() const { return options_.rawEnabled != 0; }
  // Clearing it also clears "Recover RAW files only".
  void SetRawEnabled(bool on);
  bool RawOnly() const { return options_.rawOnly != 0; }
  void SetRawOnly(bool on) { options_.rawOnly = on ? 1 : 0; }
  // The size edit, the "only" box and the tree follow "Recover RAW files:".
  bool ControlsEnabled() const { return RawEnabled(); }
  int64_t MaxFileSize() const { return options_.rawMaxFileSize; }
  // Reads the edit's text as the dialog does and stores it; returns the text the edit is
  // rewritten with.
  std::string SetMaxFileSizeText(std::string_view text);

  // "Default": 50,000,000 bytes, RAW files on, "only" off, every type checked.
  void Default();
  // OK: everything back into `options`; rawTypeIds are the checked types, category by
  // category in tree order.
  void WriteBack(ScanOptions& options) const;

  // The edit's reading: a signed 32-bit decimal number (leading blanks and sign allowed,
  // reading stops at the first other character, out-of-range values are clamped), 0 for text
  // without leading digits, and 0 for a negative number.
  static int64_t ParseSizeText(std::string_view text);

 private:
  ScanOptions options_;
  std::vector<SettingsCategory> categories_;
};

}  // namespace velmora
