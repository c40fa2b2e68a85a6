// Languages: which row a language id selects, loading every shipped language file, the
// fallback to English for missing texts and for files that cannot be read, and the stored
// choice.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "app/screens/language_loader.h"
#include "app/screens/language_table.h"
#include "app/screens/ui_text.h"
#include "qt_test_environment.h"

namespace velmora {
namespace {

// Looks up language rows by id, loads them through the InterfaceLanguage singleton and compares
// the texts that come back. The path under test runs from a numeric id through FindLanguage to a
// row, from the row's file id to an XML file below the resource prefix, and from the parsed map to
// Text and CountText. The chosen language, the prefix, the installed texts and Qt's default locale
// belong to the whole process, so the tests that change them put a known state back when they end.
// Tests that read shipped files rely on the prefix pointing at them.
struct IdCase {
  const char* name;
  int32_t languageId;
  const char* code;
};

class FindLanguageTest : public ::testing::TestWithParam<IdCase> {};

// The low ten bits of a Windows language id are the primary language, the bits above them the
// regional variant. 0x0C07 and 0x0407 both have 0x07 below and give German. Chinese is the
// exception, where the variant decides: 0x0804 gives CN, but 0x1004 and 0x0404 give ZH. Bare
// primary numbers such as 31 (0x1F) work too, and an id without a row gives English.
TEST_P(FindLanguageTest, MatchesPrimaryLanguage) {
  EXPECT_STREQ(FindLanguage(GetParam().languageId).code, GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(
    Ids, FindLanguageTest,
    ::testing::Values(IdCase{"EnglishUs", 0x0409, "EN"}, IdCase{"EnglishUk", 0x0809, "EN"},
                      IdCase{"GermanAustria", 0x0C07, "DE"}, IdCase{"SpanishModern", 0x0C0A, "ES"},
                      IdCase{"PortugueseBrazil", 0x0416, "PT"}, IdCase{"ChineseSimplified", 0x0804, "CN"},
                      IdCase{"ChineseSingapore", 0x1004, "ZH"}, IdCase{"ChineseTaiwan", 0x0404, "ZH"},
                      IdCase{"ChineseMenuIdSimplified", 2052, "CN"},
                      IdCase{"ChineseMenuIdTraditional", 1028, "ZH"}, IdCase{"Greek", 0x0408, "EN"},
                      IdCase{"NotALanguage", 0x07FF, "EN"}, IdCase{"MenuIdTurkish", 31, "TR"},
                      IdCase{"MenuIdRussian", 25, "RU"}),
    [](const auto& info) { return std::string(info.param.name); });

class InterfaceLanguageTest : public ::testing::Test {
 protected:
  // The prefix goes back before the language is set, because Set reads below whatever prefix is
  // current. A prefix left on a test's temporary folder, which is deleted when the test body ends,
  // would make later tests fail to load their languages.
  void TearDown() override {
    InterfaceLanguage::Instance().SetResourcePrefix(QStringLiteral(":/lang/"));
    ASSERT_TRUE(InterfaceLanguage::Instance().Set(FindLanguage(0x409)));
  }
};

TEST_F(InterfaceLanguageTest, EveryRowOfTheTableLoads) {
  for (const LanguageRow& row : LanguageTable()) {
    SCOPED_TRACE(row.code);
    ASSERT_TRUE(InterfaceLanguage::Instance().Set(row));
    EXPECT_STREQ(InterfaceLanguage::Instance().Code(), row.code);
    // Set returning true does not show that texts arrived, since missing ones fall back to
    // English. A button text that differs from the English one does. Rows with file id 0 have no
    // file and keep the English wording.
    if (row.fileId != 0) {
      EXPECT_NE(Text(UiText::NextButton), "Next >");
    }
  }
}

// The "%1", "%2", ... a text carries, which the caller fills in.
std::set<QString> Placeholders(const QString& text) {
  // A set ignores order and repetition, so a translation may move its placeholders: "%1 in %2" and
  // "%2: %1" both give {%1, %2}. One that drops or adds a placeholder gives a different set.
  std::set<QString> found;
  static const QRegularExpression placeholder(QStringLiteral("%[1-9]"));
  for (const auto& match : placeholder.globalMatch(text)) found.insert(match.captured());
  return found;
}

// Uses EXPECT because gtest's ASSERT macros return without a value and cannot stand in a function
// that returns one. After a failure here the caller goes on with whatever map there is, and
// reports the texts it does not find.
std::map<int, std::string> ReadLanguageFile(int fileId) {
  QFile file(QStringLiteral(":/lang/%1.xml").arg(fileId));
  std::map<int, std::string> texts;
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(ParseLanguageFile(file.readAll(), &texts));
  return texts;
}

class LanguageFileTest : public ::testing::TestWithParam<LanguageRow> {};

}  // namespace

// Stands outside the unnamed namespace because gtest finds PrintTo by argument-dependent lookup in
// the namespace of the row's type, and that lookup does not reach into an unnamed namespace nested
// there.
void PrintTo(const LanguageRow& row, std::ostream* out) { *out << row.code; }

namespace {

// Every text of the table is in every shipped language, with the placeholders of the English
// text: a text added later without its translations fails here.
TEST_P(LanguageFileTest, TranslatesEveryText) {
  const std::map<int, std::string> texts = ReadLanguageFile(GetParam().fileId);
  for (UiText id : AllUiTexts()) {
    // The enum's value is the number of the text in the language files, so renumbering UiText
    // breaks every shipped file. NextButton, for example, is string 1001.
    const int number = static_cast<int>(id);
    SCOPED_TRACE(number);
    auto it = texts.find(number);
    // Has to be an ASSERT, since the iterator is dereferenced right below. The first missing text
    // therefore ends the test for this language.
    ASSERT_NE(it, texts.end()) << "no text " << number << ": " << EnglishText(id);
    EXPECT_FALSE(it->second.empty());
    EXPECT_EQ(Placeholders(QString::fromStdString(it->second)),
              Placeholders(
                  QString::fromUtf8(EnglishText(id).data(), static_cast<qsizetype>(EnglishText(id).size()))));
  }
  // The check the menu relies on must agree with the text-by-text check above.
  EXPECT_TRUE(LanguageIsComplete(GetParam()));
}

// gtest calls this while it expands the parameterised tests, before the test environment creates
// the application object, so reading the table must not depend on one. Rows without a file are
// left out, as ReadLanguageFile would have nothing to open for them.
std::vector<LanguageRow> RowsWithFiles() {
  std::vector<LanguageRow> rows;
  for (const LanguageRow& row : LanguageTable()) {
    if (row.fileId != 0) rows.push_back(row);
  }
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Languages, LanguageFileTest, ::testing::ValuesIn(RowsWithFiles()),
                         [](const auto& info) { return std::string(info.param.code); });

// A file that leaves texts out keeps them in English and is not complete (the menu leaves
// such a language out).
TEST_F(InterfaceLanguageTest, PartialFileFallsBackToEnglish) {
  QTemporaryDir dir;
  // The name must match the file id in the German row, because Set builds the path from the
  // prefix, that id and ".xml".
  QFile file(dir.filePath(QStringLiteral("147.xml")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(
      "<resource CompactMode=\"1\" Language=\"German (Germany)\" LANGID=\"1031\">"
      "<string id=\"1001\" value=\"Weiter &gt;\"/></resource>");
  // Closing writes out the buffered text. Set opens the file by name below and could otherwise
  // find it empty.
  file.close();
  // The prefix is joined to the file name as it stands, so it needs its own trailing slash, as
  // ":/lang/" has.
  const QString prefix = dir.path() + QLatin1Char('/');
  InterfaceLanguage::Instance().SetResourcePrefix(prefix);
  ASSERT_TRUE(InterfaceLanguage::Instance().Set(FindLanguage(0x0407)));
  EXPECT_EQ(Text(UiText::NextButton), "Weiter >");
  EXPECT_EQ(Text(UiText::LegendRawTip), EnglishText(UiText::LegendRawTip));
  // The folder is passed in here, so the answer does not come from the singleton's prefix. English
  // counts as complete although the folder holds no file for it.
  EXPECT_FALSE(LanguageIsComplete(FindLanguage(0x0407), prefix));
  EXPECT_TRUE(LanguageIsComplete(FindLanguage(0x0409), prefix));
}

// Qt's own texts (the standard buttons of message boxes and file dialogs) follow the chosen
// language, and go back to English with it.
struct QtTextCase {
  const char* name;
  int32_t languageId;
  const char* cancel;
};

class QtTextsTest : public ::testing::TestWithParam<QtTextCase> {
 protected:
  // The prefix is not touched by these tests, so choosing English again is enough to take Qt's
  // translated texts away.
  void TearDown() override { ASSERT_TRUE(InterfaceLanguage::Instance().Set(FindLanguage(0x409))); }
};

TEST_P(QtTextsTest, StandardButtonsFollowTheLanguage) {
  ASSERT_TRUE(InterfaceLanguage::Instance().Set(FindLanguage(GetParam().languageId)));
  // Qt looks its standard button labels up in the "QPlatformTheme" context. When no installed
  // translator knows a text, translate returns the source text, which is why the English case
  // expects "Cancel" itself.
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString::fromUtf8(GetParam().cancel));
  EXPECT_EQ(InterfaceLanguage::Instance().QtTextsTranslated(), GetParam().languageId != 0x409);
}

INSTANTIATE_TEST_SUITE_P(Languages, QtTextsTest,
                         ::testing::Values(QtTextCase{"German", 0x0407, "Abbrechen"},
                                           QtTextCase{"Japanese", 0x0411, "キャンセル"},
                                           QtTextCase{"Russian", 0x0419, "Отмена"},
                                           QtTextCase{"English", 0x0409, "Cancel"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The menu names each language in its own words, and Japanese by its code "JA".
struct NameCase {
  const char* name;
  int32_t languageId;
  const char* menuText;
  const char* code;
};

class LanguageNameTest : public ::testing::TestWithParam<NameCase> {};

// STREQ compares bytes, so the names in the table and those in this file must both be UTF-8.
TEST_P(LanguageNameTest, InItsOwnLanguage) {
  EXPECT_STREQ(FindLanguage(GetParam().languageId).menuText, GetParam().menuText);
  EXPECT_STREQ(FindLanguage(GetParam().languageId).code, GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(Languages, LanguageNameTest,
                         ::testing::Values(NameCase{"Japanese", 0x0411, "日本語", "JA"},
                                           NameCase{"Hungarian", 0x040E, "Magyar", "HU"},
                                           NameCase{"Russian", 0x0419, "Русский", "RU"},
                                           NameCase{"TraditionalChinese", 0x0404, "繁體中文", "ZH"},
                                           NameCase{"German", 0x0407, "Deutsch", "DE"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InterfaceLanguageTest, GermanReplacesItsTexts) {
  ASSERT_TRUE(InterfaceLanguage::Instance().Set(FindLanguage(0x0407)));
  EXPECT_EQ(Text(UiText::NextButton), "Weiter >");
  // The trailing space is part of the text. A parser that trimmed attribute values would fail
  // here.
  EXPECT_EQ(Text(UiText::SummaryTotal), "Gesamt %1 in %2 Dateien, ");
}

// A count of one takes the singular text; a language that words one and many alike (or has
// not translated the singular yet) serves its plural text for one, never English.
struct CountCase {
  const char* name;
  // Texts by number, as a parsed file would give them. An empty map stands for English.
  std::map<int, std::string> language;
  uint64_t count;
  const char* text;
};

class CountTextTest : public ::testing::TestWithParam<CountCase> {
 protected:
  // The cases install their maps straight into the text store, past InterfaceLanguage, so the
  // store is emptied here. With nothing installed, texts are English again.
  void TearDown() override { UiStrings::Instance().Install({}); }
};

// The plural-only case shows the order of the fallback. For a count of 1 the singular, text 1346,
// is not in the map, so the language's plural, text 1333, is served before the English singular is
// considered. A count of 0 takes the plural.
TEST_P(CountTextTest, PicksOneOrMany) {
  UiStrings::Instance().Install(GetParam().language);
  EXPECT_EQ(CountText(UiText::SummarySelected, UiText::SummarySelectedOne, GetParam().count),
            GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, CountTextTest,
    ::testing::Values(
        CountCase{"EnglishOne", {}, 1, "Selected %1 in %2 file."},
        CountCase{"EnglishNone", {}, 0, "Selected %1 in %2 files."},
        CountCase{"EnglishMany", {}, 2, "Selected %1 in %2 files."},
        CountCase{"LanguageWithPluralOnly", {{1333, "已选 %1，%2 个文件。"}}, 1, "已选 %1，%2 个文件。"},
        CountCase{"LanguageWithBoth",
                  {{1333, "Ausgewählt %1 in %2 Dateien."}, {1346, "Ausgewählt %1 in %2 Datei."}},
                  1,
                  "Ausgewählt %1 in %2 Datei."}),
    [](const auto& info) { return std::string(info.param.name); });

// Texts whose first wording was a misspelling or not English, as they read now.
struct MendedCase {
  const char* name;
  UiText id;
  const char* text;
};

class MendedTextTest : public ::testing::TestWithParam<MendedCase> {};

TEST_P(MendedTextTest, ReadsAsMended) { EXPECT_EQ(EnglishText(GetParam().id), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(
    Texts, MendedTextTest,
    ::testing::Values(
        MendedCase{"SearchTip", UiText::SearchFilesTip,
                   "Generate a list of files matching specific criteria."},
        MendedCase{"NoMatch", UiText::NoFilesMatching, "No files found matching your criteria."},
        MendedCase{"SettingsCaption", UiText::SettingsCaption, "Advanced Settings"},
        MendedCase{"RecoverCompleted", UiText::RecoverCompleted, "Recovery completed."},
        MendedCase{
            "SameDisk", UiText::SameDiskQuestion,
            "The destination path you have selected is on the source partition/disk. We strongly suggest "
            "you use another drive.\n Do you want to continue?"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InterfaceLanguageTest, MissingFileChangesNothing) {
  // French is loaded first so that a failed change is visible. Had the test started in English, a
  // wrong reset to English would look the same as no change.
  ASSERT_TRUE(InterfaceLanguage::Instance().Set(FindLanguage(0x040C)));
  InterfaceLanguage::Instance().SetResourcePrefix(QStringLiteral(":/no-such-folder/"));
  EXPECT_FALSE(InterfaceLanguage::Instance().Set(FindLanguage(0x0407)));
  EXPECT_STREQ(InterfaceLanguage::Instance().Code(), "FR");
  EXPECT_EQ(Text(UiText::NextButton), "Suivant >");
}

TEST_F(InterfaceLanguageTest, StoredChoiceAndSystemDefault) {
  QTemporaryDir dir;
  // An INI file in the temporary folder keeps the test away from the user's real settings.
  QSettings settings(dir.filePath(QStringLiteral("profile.ini")), QSettings::IniFormat);
  // Nothing stored: the system's language.
  EXPECT_EQ(ReadSelectedLanguage(settings), SystemLanguageId());
  // A stored value that is not a number is treated like a missing one. Read as 0 or passed on as
  // it is, it would select a language nobody chose.
  settings.setValue(QStringLiteral("nSelectLang"), QStringLiteral("not a number"));
  EXPECT_EQ(ReadSelectedLanguage(settings), SystemLanguageId());
  WriteSelectedLanguage(settings, 16);
  EXPECT_EQ(ReadSelectedLanguage(settings), 16);
  // With 0 as the requested language, Load takes the stored choice. 16 is 0x10, the bare primary
  // number of Italian.
  ASSERT_TRUE(InterfaceLanguage::Instance().Load(0, settings));
  EXPECT_STREQ(InterfaceLanguage::Instance().Code(), "IT");
}

// QLocale::setDefault acts on the whole process. The checks are EXPECTs, so a failure still
// reaches the last line, and later tests run with the C locale as default and not with German.
TEST(SystemLanguage, UnlistedLanguageStartsInEnglish) {
  QLocale::setDefault(QLocale(QLocale::Greek, QLocale::Greece));
  EXPECT_STREQ(FindLanguage(SystemLanguageId()).code, "EN");
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_STREQ(FindLanguage(SystemLanguageId()).code, "DE");
  QLocale::setDefault(QLocale::c());
}

struct FileCase {
  const char* name;
  const char* xml;
  bool ok;
  // The size of the map after the call, which counts the entry it held before if that is still
  // there.
  int entries;
};

class ParseLanguageFileTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(ParseLanguageFileTest, ReadsStringsOnly) {
  // The entry put in beforehand shows whether the map was replaced or left alone. A successful
  // parse drops it: two strings give 2 entries and not 3, and a file with no usable string gives
  // 0. A failed parse leaves it, hence 1 entry, even where a string was read before the error, as
  // in NotWellFormed.
  std::map<int, std::string> texts{{1, "untouched"}};
  EXPECT_EQ(ParseLanguageFile(QByteArray(GetParam().xml), &texts), GetParam().ok);
  EXPECT_EQ(static_cast<int>(texts.size()), GetParam().entries);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ParseLanguageFileTest,
    ::testing::Values(
        FileCase{"Strings",
                 "<resource CompactMode=\"1\" Language=\"X\" LANGID=\"1\"><string id=\"1001\" value=\"a\"/>"
                 "<dialog id=\"5\" caption=\"c\"><control id=\"1\" caption=\"x\"/></dialog>"
                 "<string id=\"1005\" value=\"b\"/></resource>",
                 true, 2},
        FileCase{"UnknownNumbersSkipped",
                 "<resource><string id=\"7\" value=\"a\"/><string id=\"x\" value=\"b\"/></resource>", true,
                 0},
        FileCase{"WrongRoot", "<strings><string id=\"1001\" value=\"a\"/></strings>", false, 1},
        FileCase{"NotWellFormed", "<resource><string id=\"1001\" value=\"a\"></resource>", false, 1},
        FileCase{"Empty", "", false, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora
