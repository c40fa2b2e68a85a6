// Languages: which row a language id selects, loading every shipped language file, the
// fallback to English for missing texts and for files that cannot be read, and the stored
// choice.
#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>
#include <cstring>
#include <map>
#include <string>

#include "app/screens/language_loader.h"
#include "app/screens/language_table.h"
#include "app/screens/ui_text.h"
#include "qt_test_environment.h"

namespace velmora {
namespace {

struct IdCase {
  const char* name;
  int32_t languageId;
  const char* code;
};

class FindLanguageTest : public ::testing::TestWithParam<IdCase> {};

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
    if (row.fileId != 0) {
      EXPECT_NE(Text(UiText::NextButton), "Next >");
    }
    // Texts a file does not translate stay in English.
    EXPECT_EQ(Text(UiText::LegendRawTip), EnglishText(UiText::LegendRawTip));
  }
}

TEST_F(InterfaceLanguageTest, GermanReplacesItsTexts) {
  ASSERT_TRUE(InterfaceLanguage::Instance().Set(FindLanguage(0x0407)));
  EXPECT_EQ(Text(UiText::NextButton), "Weiter >");
  EXPECT_EQ(Text(UiText::SummaryTotal), "Gesamt %1 in %2 Dateien, ");
}

// A count of one takes the singular text; a language that words one and many alike (or has
// not translated the singular yet) serves its plural text for one, never English.
struct CountCase {
  const char* name;
  std::map<int, std::string> language;
  uint64_t count;
  const char* text;
};

class CountTextTest : public ::testing::TestWithParam<CountCase> {
 protected:
  void TearDown() override { UiStrings::Instance().Install({}); }
};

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
  ASSERT_TRUE(InterfaceLanguage::Instance().Set(FindLanguage(0x040C)));
  InterfaceLanguage::Instance().SetResourcePrefix(QStringLiteral(":/no-such-folder/"));
  EXPECT_FALSE(InterfaceLanguage::Instance().Set(FindLanguage(0x0407)));
  EXPECT_STREQ(InterfaceLanguage::Instance().Code(), "FR");
  EXPECT_EQ(Text(UiText::NextButton), "Suivant >");
}

TEST_F(InterfaceLanguageTest, StoredChoiceAndSystemDefault) {
  QTemporaryDir dir;
  QSettings settings(dir.filePath(QStringLiteral("profile.ini")), QSettings::IniFormat);
  // Nothing stored: the system's language.
  EXPECT_EQ(ReadSelectedLanguage(settings), SystemLanguageId());
  settings.setValue(QStringLiteral("nSelectLang"), QStringLiteral("not a number"));
  EXPECT_EQ(ReadSelectedLanguage(settings), SystemLanguageId());
  WriteSelectedLanguage(settings, 16);
  EXPECT_EQ(ReadSelectedLanguage(settings), 16);
  ASSERT_TRUE(InterfaceLanguage::Instance().Load(0, settings));
  EXPECT_STREQ(InterfaceLanguage::Instance().Code(), "IT");
}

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
  int entries;
};

class ParseLanguageFileTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(ParseLanguageFileTest, ReadsStringsOnly) {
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
