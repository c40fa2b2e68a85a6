#include "app/screens/language_table.h"

#include <array>

namespace velmora {
namespace {

constexpr int32_t PRIMARY_MASK = 0x3FF;
constexpr int32_t PRIMARY_CHINESE = 4;

// Hungarian, Polish and Russian have language files of their own here as well, so that no
// entry of the menu always fails. Each menu text is the language's name in that language, and
// Japanese shows its ISO 639 code "JA".
constexpr auto kLanguages = std::to_array<LanguageRow>({
    {1033, "english", 0, "EN", "English", 9, "en"},
    {1034, "spanish", 148, "ES", "Español", 10, "es"},
    {1046, "portuguese", 154, "PT", "Português", 22, "pt_BR"},
    {1040, "italian", 151, "IT", "Italiano", 16, "it"},
    {1031, "german", 147, "DE", "Deutsch", 7, "de"},
    {1036, "french", 149, "FR", "Français", 12, "fr"},
    {1041, "japanese", 152, "JA", "日本語", 17, "ja"},
    {1043, "dutch", 153, "NL", "Nederlands", 19, "nl"},
    {1055, "turkey", 155, "TR", "Türkçe", 31, "tr"},
    {2052, "chs", 146, "CN", "简体中文", 2052, "zh_CN"},
    {1028, "cht", 150, "ZH", "繁體中文", 1028, "zh_TW"},
    {1038, "hungary", 162, "HU", "Magyar", 14, "hu"},
    {1045, "polish", 164, "PL", "Polski", 21, "pl"},
    {1049, "russian", 163, "RU", "Русский", 25, "ru"},
});

constexpr size_t SIMPLIFIED_CHINESE_ROW = 9;
constexpr size_t TRADITIONAL_CHINESE_ROW = 10;

}  // namespace

std::span<const LanguageRow> LanguageTable() { return kLanguages; }

const LanguageRow& FindLanguage(int32_t languageId) {
  const int32_t primary = languageId & PRIMARY_MASK;
  if (primary == PRIMARY_CHINESE) {
    return languageId >= 0x800 && languageId <= 0xBFF ? kLanguages[SIMPLIFIED_CHINESE_ROW]
                                                      : kLanguages[TRADITIONAL_CHINESE_ROW];
  }
  for (const LanguageRow& row : kLanguages) {
    if (row.menuId != 2052 && row.menuId != 1028 && (row.localeId & PRIMARY_MASK) == primary) return row;
  }
  return kLanguages[0];
}

}  // namespace velmora
