// The interface languages: which language id selects which language file, locale and menu
// entry. Ids are Windows language ids (LANGID), as the stored choice "nSelectLang" keeps them.
#pragma once

#include <cstdint>
#include <span>

namespace velmora {

struct LanguageRow {
  int32_t localeId;        // the language's full id
  const char* localeName;  // the C library's name of the locale
  int32_t fileId;          // number of the language file; 0 for the built-in English texts
  const char* code;        // two letters shown on the header's language button
  const char* menuText;    // UTF-8
  int32_t menuId;          // the menu command, also a language id that selects this row
  const char* qtLocale;    // the locale name of Qt's own translations (qtbase_NAME.qm)
};

// In menu order; English first.
std::span<const LanguageRow> LanguageTable();

// The row of a language id: matched on the primary language (id & 0x3FF); Chinese is split
// by the whole id (0x800..0xBFF simplified, any other traditional). Every id not listed
// gives English.
const LanguageRow& FindLanguage(int32_t languageId);

}  // namespace velmora
