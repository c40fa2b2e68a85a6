// The RAW page of Advanced Settings: the size edit's reading, the tri-state type tree,
// "Default", switching RAW off, and that only OK writes the options back.
#include "app/screens/advanced_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "app/screens/ui_text.h"
#include "raw/raw_type_catalogue.h"

namespace velmora {
namespace {

// Drives AdvancedSettings through its own methods: each test builds it from a ScanOptions, changes
// it with the click and set calls, and reads the result from its state getters or from WriteBack.
// The edits live in the settings object, so the options it was built from must stay as they were
// until WriteBack is called. Categories are addressed by their index, and a type by its category's
// index and its own index within that category.
struct SizeCase {
  const char* name;
  const char* text;
  const char* shown;
};

class SizeEditTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SizeEditTest, RewritesTheEdit) {
  AdvancedSettings settings{ScanOptions{}};
  // The returned text is what the edit shows next and has to agree with the number kept: "77kb"
  // gives "77" and 77.
  EXPECT_EQ(settings.SetMaxFileSizeText(GetParam().text), GetParam().shown);
  EXPECT_EQ(std::to_string(settings.MaxFileSize()), GetParam().shown);
}

// Reading stops at the first character that is no digit, and no digits at all count as 0. Values
// outside the range are held at its ends, so -5 gives 0 and 99999999999 gives 2147483647 instead
// of wrapping.
INSTANTIATE_TEST_SUITE_P(Texts, SizeEditTest,
                         ::testing::Values(SizeCase{"Plain", "1234", "1234"}, SizeCase{"Negative", "-5", "0"},
                                           SizeCase{"NoLeadingDigits", "abc12", "0"},
                                           SizeCase{"Empty", "", "0"}, SizeCase{"TrailingText", "77kb", "77"},
                                           SizeCase{"LeadingBlanks", "  42", "42"},
                                           SizeCase{"Above32Bits", "99999999999", "2147483647"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A list without ids leaves the tree unchecked, as DefaultRestoresEverything shows, so tests that
// need a full tree must name every type.
ScanOptions AllTypes() {
  ScanOptions options;
  options.rawTypeIds = RawTypeCatalogue::Instance().AllTypeIds();
  return options;
}

TEST(AdvancedSettings, CategoriesInTreeOrder) {
  AdvancedSettings settings{AllTypes()};
  const auto& categories = settings.Categories();
  ASSERT_EQ(categories.size(), 6u);
  EXPECT_EQ(categories[0].name, u"Graphics");
  EXPECT_EQ(categories[3].name, u"Multimedia");
  EXPECT_EQ(categories[5].name, u"Databases and Financials");
  for (size_t c = 0; c < categories.size(); ++c) {
    EXPECT_FALSE(categories[c].types.empty());
    EXPECT_EQ(settings.CategoryState(c), TREE_CHECKED);
  }
}

// The tree lists every type the families declare for a group, in catalogue order, under the
// installed language's name where the language has one and the English name otherwise.
TEST(AdvancedSettings, TypeNamesComeFromTheCatalogueAndTheLanguage) {
  UiStrings::Instance().Install({{138, "PNG-Grafik"}});
  AdvancedSettings settings{AllTypes()};
  // The strings are one shared instance, so the installed language is taken out again before any
  // check can end the test early. The names read below must therefore have been fixed when the
  // settings were built.
  UiStrings::Instance().Install({});
  const SettingsCategory& graphics = settings.Categories()[0];
  // Graphics is group 1 in the catalogue but category 0 in the tree, so the two indices can't be
  // used for each other. The name check below stops the test if the catalogue's order changes.
  const RawTypeGroup& group = RawTypeCatalogue::Instance().Groups()[1];
  ASSERT_EQ(group.name, u"Graphics");
  ASSERT_EQ(graphics.types.size(), group.entries.size());
  for (size_t i = 0; i < graphics.types.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(graphics.types[i].typeId, group.entries[i].typeId);
    // Type 46 is the one that text number 138 names. The other types have no installed text and
    // fall back to their display name.
    if (group.entries[i].typeId == 46) {
      EXPECT_EQ(graphics.types[i].name, u"PNG-Grafik");
    } else {
      EXPECT_EQ(graphics.types[i].name, group.entries[i].displayName);
    }
  }
  EXPECT_TRUE(IsUiTextNumber(138)) << "a language file may name the PNG type";
  EXPECT_TRUE(IsUiTextNumber(173)) << "and the Graphics group";
}

TEST(AdvancedSettings, TriStateTree) {
  AdvancedSettings settings{AllTypes()};
  settings.ClickType(0, 0);
  EXPECT_EQ(settings.TypeState(0, 0), TREE_UNCHECKED);
  EXPECT_EQ(settings.CategoryState(0), TREE_PARTIAL);
  // A partly checked category becomes checked with all its types.
  settings.ClickCategory(0);
  EXPECT_EQ(settings.CategoryState(0), TREE_CHECKED);
  EXPECT_EQ(settings.TypeState(0, 0), TREE_CHECKED);
  // Only a fully checked category is cleared by a click; a partly checked one was filled by the
  // click before.
  settings.ClickCategory(0);
  EXPECT_EQ(settings.CategoryState(0), TREE_UNCHECKED);
  for (size_t t = 0; t < settings.Categories()[0].types.size(); ++t)
    EXPECT_EQ(settings.TypeState(0, t), TREE_UNCHECKED);
}

TEST(AdvancedSettings, OkWritesCheckedTypesCategoryByCategory) {
  AdvancedSettings settings{AllTypes()};
  settings.ClickCategory(1);  // every document type off
  ScanOptions out;
  settings.WriteBack(out);
  // The expected list follows the tree, category by category, so the ids must come back in that
  // order and without a gap or marker for category 1.
  std::vector<int32_t> expected;
  for (size_t c = 0; c < settings.Categories().size(); ++c) {
    if (c == 1) continue;
    for (const auto& t : settings.Categories()[c].types) expected.push_back(t.typeId);
  }
  EXPECT_EQ(out.rawTypeIds, expected);
}

TEST(AdvancedSettings, ClearingRawClearsRawOnly) {
  ScanOptions options = AllTypes();
  // Starts with rawOnly set, so the 0 expected at the end shows that switching RAW off dropped it
  // and that WriteBack did not carry the old 1 over.
  options.rawOnly = 1;
  AdvancedSettings settings{options};
  EXPECT_TRUE(settings.ControlsEnabled());
  settings.SetRawEnabled(false);
  EXPECT_FALSE(settings.ControlsEnabled());
  ScanOptions out;
  settings.WriteBack(out);
  EXPECT_EQ(out.rawEnabled, 0);
  EXPECT_EQ(out.rawOnly, 0);
}

TEST(AdvancedSettings, DefaultRestoresEverything) {
  ScanOptions options;
  // The switch, the size and the type list start away from their defaults, so Default() has
  // something to restore in each.
  options.rawEnabled = 0;
  options.rawMaxFileSize = 7;
  options.rawTypeIds = {};
  AdvancedSettings settings{options};
  EXPECT_EQ(settings.CategoryState(0), TREE_UNCHECKED);
  settings.Default();
  EXPECT_TRUE(settings.RawEnabled());
  EXPECT_FALSE(settings.RawOnly());
  EXPECT_EQ(settings.MaxFileSize(), 50000000);
  for (size_t c = 0; c < settings.Categories().size(); ++c)
    EXPECT_EQ(settings.CategoryState(c), TREE_CHECKED);
}

TEST(AdvancedSettings, WithoutOkTheOptionsStay) {
  const ScanOptions options = AllTypes();
  ScanOptions live = options;
  {
    // The settings object is destroyed at the end of this block, so the comparison after it would
    // also catch a write made by its destructor.
    AdvancedSettings settings{live};
    settings.ClickCategory(0);
    settings.SetMaxFileSizeText("5");
    settings.SetRawEnabled(false);
    // Cancel: the dialog goes without WriteBack.
  }
  EXPECT_EQ(live, options);
}

}  // namespace
}  // namespace velmora
