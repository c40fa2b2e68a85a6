// Reading the language files and switching the interface language. A language file is an
// XML document whose root <resource> holds <string id="..." value="..."/> elements that
// replace the built-in texts of those numbers; <dialog> and <menu> elements may follow and
// are not read here (the widgets lay themselves out). The files are compiled in as Qt
// resources ":/lang/ID.xml".
#pragma once

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QTranslator>
#include <map>
#include <memory>
#include <string>

#include "app/screens/language_table.h"

namespace velmora {

// Fills `out` with the strings of the document. False (and `out` untouched) when it is not
// well-formed XML or its root element is not <resource>. Strings with a number that is not
// in the table, or without a value, are skipped.
bool ParseLanguageFile(const QByteArray& xml, std::map<int, std::string>* out);

// The language id of the system's locale, as "nSelectLang" stores ids; a language that the
// table does not list gives its own id all the same (it then selects English).
int32_t SystemLanguageId();

// The stored choice, or the system's language when none (or no number) is stored.
int32_t ReadSelectedLanguage(QSettings& settings);
void WriteSelectedLanguage(QSettings& settings, int32_t languageId);

// The QSettings file of the profile: organisation "Velmora", application "VelmoraCardRecovery".
QSettings& ProfileSettings();

class InterfaceLanguage {
 public:
  static InterfaceLanguage& Instance();

  // languageId 0: the stored choice. Installs the row's texts; on success the row's code
  // becomes the current code. On failure nothing changes.
  bool Load(int32_t languageId, QSettings& settings);
  // Installs the texts of `row` (its file, or the built-in English); false and nothing
  // changed when the file is missing or unreadable. Qt's own texts (the standard buttons and
  // dialogs) follow: the row's qtbase translation is installed when the system has it.
  bool Set(const LanguageRow& row);
  // Whether Qt's own texts are translated now (false for English and where qtbase has none).
  bool QtTextsTranslated() const { return qtTranslator_ != nullptr; }
  // Where Qt's translations are read from; tests point it at a folder of their own.
  void SetQtTranslationsFolder(const QString& folder) { qtFolder_ = folder; }

  const char* Code() const { return code_; }
  int32_t LocaleId() const { return localeId_; }

  // Where the language files are read from; tests point it at their own resources.
  void SetResourcePrefix(const QString& prefix) { prefix_ = prefix; }

 private:
  void InstallQtTexts(const LanguageRow& row);

  const char* code_ = "EN";
  int32_t localeId_ = 1033;
  QString prefix_ = QStringLiteral(":/lang/");
  QString qtFolder_;  // empty: Qt's own translations folder
  std::unique_ptr<QTranslator> qtTranslator_;
};

// Whether the language file of `row` gives a text for every number of the string table
// (English, with no file, always does).
bool LanguageIsComplete(const LanguageRow& row, const QString& prefix = QStringLiteral(":/lang/"));

}  // namespace velmora
