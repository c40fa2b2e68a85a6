/*
 * Reads a language's XML file into number-to-text pairs and makes one language current for the
 * interface. Load turns a language id, or the stored choice for id 0, into a table row. Set parses
 * that row's file, hands the texts to UiStrings, swaps Qt's own translator and then records the
 * code and locale. Shared state is touched after the parse has succeeded, so a bad file leaves the
 * previous language in place. The settings functions keep the chosen id, with the locale's id as
 * the fallback.
 */
#include "app/screens/language_loader.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QXmlStreamReader>
#include <algorithm>

#include "app/screens/ui_text.h"

namespace velmora {
namespace {

const char* const SELECTED_LANGUAGE_KEY = "nSelectLang";

// Windows language ids of the languages the table knows; the others fall to English.
int32_t LanguageIdOf(const QLocale& locale) {
  // FindLanguage compares the low ten bits, so Spanish 0x0C0A still meets the row of 0x040A (both
  // give 0x00A), and the two Portuguese ids lead to one row. For Chinese the whole id counts:
  // 0x0804 lies within 0x800..0xBFF and selects simplified, 0x0404 selects traditional.
  switch (locale.language()) {
    case QLocale::Spanish:
      return 0x0C0A;
    case QLocale::Portuguese:
      return locale.territory() == QLocale::Brazil ? 0x0416 : 0x0816;
    case QLocale::Italian:
      return 0x0410;
    case QLocale::German:
      return 0x0407;
    case QLocale::French:
      return 0x040C;
    case QLocale::Japanese:
      return 0x0411;
    case QLocale::Dutch:
      return 0x0413;
    case QLocale::Turkish:
      return 0x041F;
    case QLocale::Chinese:
      return locale.script() == QLocale::TraditionalChineseScript ? 0x0404 : 0x0804;
    case QLocale::Hungarian:
      return 0x040E;
    case QLocale::Polish:
      return 0x0415;
    case QLocale::Russian:
      return 0x0419;
    case QLocale::English:
      return 0x0409;
    default:
      // Not a language of the table: an id whose primary language no row has.
      return 0x0400 | 0x3FF;
  }
}

}  // namespace

bool ParseLanguageFile(const QByteArray& xml, std::map<int, std::string>* out) {
  QXmlStreamReader reader(xml);
  std::map<int, std::string> texts;
  bool sawRoot = false;
  while (!reader.atEnd()) {
    const auto token = reader.readNext();
    if (token != QXmlStreamReader::StartElement) continue;
    if (!sawRoot) {
      if (reader.name() != QLatin1String("resource")) return false;
      sawRoot = true;
      continue;
    }
    if (reader.name() != QLatin1String("string")) continue;
    const auto attributes = reader.attributes();
    bool ok = false;
    const int number = attributes.value(QLatin1String("id")).toInt(&ok);
    if (!ok || !IsUiTextNumber(number) || !attributes.hasAttribute(QLatin1String("value"))) continue;
    // A number that occurs twice keeps its last text.
    texts[number] = attributes.value(QLatin1String("value")).toString().toStdString();
  }
  // atEnd() is also true after a parse error, so a document cut short leaves the loop like a
  // complete one and is caught here, before the texts gathered so far reach `out`.
  if (reader.hasError() || !sawRoot) return false;
  *out = std::move(texts);
  return true;
}

// A default-constructed QLocale is the system's locale unless the program has called
// QLocale::setDefault.
int32_t SystemLanguageId() { return LanguageIdOf(QLocale()); }

int32_t ReadSelectedLanguage(QSettings& settings) {
  bool ok = false;
  const int32_t id = settings.value(SELECTED_LANGUAGE_KEY).toInt(&ok);
  return ok ? id : SystemLanguageId();
}

void WriteSelectedLanguage(QSettings& settings, int32_t languageId) {
  settings.setValue(SELECTED_LANGUAGE_KEY, languageId);
  // Written out now rather than at Qt's next delayed save.
  settings.sync();
}

QSettings& ProfileSettings() {
  static QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Velmora"),
                            QStringLiteral("VelmoraCardRecovery"));
  return settings;
}

bool LanguageIsComplete(const LanguageRow& row, const QString& prefix) {
  if (row.fileId == 0) return true;
  QFile file(prefix + QString::number(row.fileId) + QStringLiteral(".xml"));
  std::map<int, std::string> texts;
  if (!file.open(QIODevice::ReadOnly) || !ParseLanguageFile(file.readAll(), &texts)) return false;
  return std::all_of(AllUiTexts().begin(), AllUiTexts().end(),
                     [&](UiText id) { return texts.count(static_cast<int>(id)) != 0; });
}

void InterfaceLanguage::InstallQtTexts(const LanguageRow& row) {
  // The application holds a bare pointer to the translator, so it is taken off the application's
  // list before reset() destroys it.
  if (qtTranslator_) QCoreApplication::removeTranslator(qtTranslator_.get());
  qtTranslator_.reset();
  if (row.fileId == 0 || QCoreApplication::instance() == nullptr) return;
  auto translator = std::make_unique<QTranslator>();
  const QString folder = qtFolder_.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : qtFolder_;
  // qtbase_de.qm for German; a system without Qt's translations keeps Qt's English texts.
  if (!translator->load(QLocale(QString::fromLatin1(row.qtLocale)), QStringLiteral("qtbase"),
                        QStringLiteral("_"), folder)) {
    return;
  }
  QCoreApplication::installTranslator(translator.get());
  // installTranslator takes no ownership; the member keeps the object alive while Qt uses it.
  qtTranslator_ = std::move(translator);
}

InterfaceLanguage& InterfaceLanguage::Instance() {
  static InterfaceLanguage language;
  return language;
}

bool InterfaceLanguage::Load(int32_t languageId, QSettings& settings) {
  if (languageId == 0) languageId = ReadSelectedLanguage(settings);
  return Set(FindLanguage(languageId));
}

bool InterfaceLanguage::Set(const LanguageRow& row) {
  std::map<int, std::string> texts;
  if (row.fileId != 0) {
    QFile file(prefix_ + QString::number(row.fileId) + QStringLiteral(".xml"));
    if (!file.open(QIODevice::ReadOnly)) return false;
    if (!ParseLanguageFile(file.readAll(), &texts)) return false;
  }
  UiStrings::Instance().Install(std::move(texts));
  InstallQtTexts(row);
  code_ = row.code;
  localeId_ = row.localeId;
  return true;
}

}  // namespace velmora
