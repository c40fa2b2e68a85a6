/*
 * Pins the table of file types the raw search offers: its groups and their order, the type
 * numbers, and the names and extensions that lead to an entry. Lookups run from a number or from
 * extension text to an entry, and the extensions shown to a user are taken out of the display
 * name. The tests read one shared catalogue instance and change nothing in it, so they can run in
 * any order.
 */
#include "raw/raw_type_catalogue.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace velmora {
namespace {

TEST(RawTypeCatalogue, SixGroupsInOrderWithTheirTypes) {
  struct Group {
    std::u16string_view name;
    int32_t textId;
    size_t count;
    int32_t firstType, lastType;
  };
  // The counts add up to 24 + 22 + 12 + 8 + 2 + 2 = 70, the total the other tests rely on. Adding
  // a type means changing both.
  const Group expected[] = {{u"Multimedia", 176, 24, 1, 90}, {u"Graphics", 173, 22, 34, 83},
                            {u"Documents", 174, 12, 20, 82}, {u"Archives", 175, 8, 9, 88},
                            {u"Email", 177, 2, 18, 51},      {u"Databases and Financials", 178, 2, 2, 36}};
  const auto groups = RawTypeCatalogue::Instance().Groups();
  // Fatal, because the loop uses the same index for both lists.
  ASSERT_EQ(groups.size(), std::size(expected));
  for (size_t i = 0; i < groups.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(groups[i].name, expected[i].name);
    EXPECT_EQ(groups[i].textId, expected[i].textId);
    ASSERT_EQ(groups[i].entries.size(), expected[i].count);
    EXPECT_EQ(groups[i].entries.front().typeId, expected[i].firstType);
    EXPECT_EQ(groups[i].entries.back().typeId, expected[i].lastType);
  }
}

TEST(RawTypeCatalogue, TypesAndExtensionsAreUniqueAndInRange) {
  std::set<int32_t> types;
  std::set<std::u16string_view> extensions, names;
  for (const auto& group : RawTypeCatalogue::Instance().Groups()) {
    for (const auto& entry : group.entries) {
      SCOPED_TRACE(entry.typeId);
      // insert gives false in second when the value is already present, so a duplicate fails at
      // the entry that repeats it.
      EXPECT_TRUE(types.insert(entry.typeId).second);
      EXPECT_TRUE(extensions.insert(entry.extension).second);
      EXPECT_TRUE(names.insert(entry.displayName).second) << "two types of one display name";
      EXPECT_GE(entry.typeId, 1);
      // The limit is exclusive: a type number equal to it would be out of range.
      EXPECT_LT(entry.typeId, RAW_TYPE_LIMIT);
    }
  }
  EXPECT_EQ(types.size(), 70u);
  // Numbers the analysers report but the catalogue does not offer, and unused numbers.
  for (int32_t t : {3, 12, 16, 17, 38, 52, 54, 56, 63, 64, 14, 19, 25, 29, 33, 37, 50, 60, 65}) {
    // An analyser may report such a number, but it has no entry here, and the tree builder leaves
    // out records of a type without one.
    EXPECT_EQ(types.count(t), 0u) << t;
  }
}

struct Lookup {
  const char* name;
  int32_t typeId;
  std::u16string_view displayName;
  std::u16string_view extension;
};

class CatalogueLookup : public ::testing::TestWithParam<Lookup> {};

TEST_P(CatalogueLookup, ByTypeNumber) {
  const Lookup& l = GetParam();
  const RawTypeEntry* entry = RawTypeCatalogue::Instance().FindByType(l.typeId);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->displayName, l.displayName);
  EXPECT_EQ(entry->extension, l.extension);
}

// The extension is stored in capitals without a dot and is a single one even where the name shows
// several: "MPEG video file(.mpg/.vob)" has MPG.
INSTANTIATE_TEST_SUITE_P(Table, CatalogueLookup,
                         ::testing::Values(Lookup{"Jpeg", 32, u"JPEG Graphics file(.jpg.jpeg)", u"JPG"},
                                           Lookup{"Ogm", 75, u"Ogg video file(.ogm)", u"OGM"},
                                           Lookup{"Dng", 70, u"Cannon raw image(.dng)", u"DNG"},
                                           Lookup{"SevenZip", 68, u"7zip archive file(.7z)", u"7Z"},
                                           Lookup{"Xls", 66, u"Microsoft Excel XML Documents(.xls)", u"XLS"},
                                           Lookup{"Adp", 2, u"Access Project file(.adp)", u"ADP"},
                                           Lookup{"Fh11", 26, u"Freehand 10 file(.fh11)", u"FH11"},
                                           Lookup{"Flp", 84, u"Fruity Loop file(.flp)", u"FLP"},
                                           Lookup{"Flac", 85, u"FLAC audio(.flac)", u"FLAC"},
                                           Lookup{"Mpeg", 86, u"MPEG video file(.mpg/.vob)", u"MPG"},
                                           Lookup{"Bzip2", 87, u"BZIP2 compression file(.bz2)", u"BZ2"},
                                           Lookup{"Xz", 88, u"XZ compression file(.xz)", u"XZ"},
                                           Lookup{"Wma", 89, u"Windows Media Audio(.wma)", u"WMA"},
                                           Lookup{"M4a", 90, u"MPEG-4 audio(.m4a)", u"M4A"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RawTypeCatalogue, UnknownNumbersFindNothing) {
  // Covers zero and a negative number, gaps inside the range (38, 54), the number just above the
  // highest type (91) and one far beyond. All must give null rather than reach outside the table.
  for (int32_t t : {0, -1, 38, 54, 91, 1000})
    EXPECT_EQ(RawTypeCatalogue::Instance().FindByType(t), nullptr) << t;
}

TEST(RawTypeCatalogue, ExtensionLookupIgnoresCase) {
  struct Case {
    std::u16string_view text;
    int32_t typeId;  // 0: none
  };
  // The whole text has to equal the stored extension apart from case. A leading dot or a mere
  // beginning such as "jp" fails, and so does "jpeg", which appears in the display name but is not
  // the stored extension.
  const Case cases[] = {{u"jpg", 32},  {u"JPG", 32}, {u"Jpg", 32}, {u"webm", 78}, {u"7z", 68},
                        {u"fH11", 26}, {u".jpg", 0}, {u"jpeg", 0}, {u"", 0},      {u"jp", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    const RawTypeEntry* entry = RawTypeCatalogue::Instance().FindByExtension(c.text);
    if (c.typeId == 0) {
      EXPECT_EQ(entry, nullptr);
    } else {
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(entry->typeId, c.typeId);
    }
  }
}

TEST(RawTypeCatalogue, ShownExtensionsComeFromTheDisplayName) {
  struct Case {
    int32_t typeId;
    std::vector<std::u16string> shown;
  };
  // The parts between the brackets are split at the dots and given without them, in the name's own
  // order and case: "(.jpg.jpeg)" becomes jpg and jpeg.
  const Case cases[] = {{32, {u"jpg", u"jpeg"}}, {30, {u"htm", u"html"}}, {26, {u"fh11"}}, {68, {u"7z"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typeId);
    const RawTypeEntry* entry = RawTypeCatalogue::Instance().FindByType(c.typeId);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(ShownExtensions(*entry), c.shown);
  }
}

// Every extension a display name shows finds its own entry, so a user may type any of them.
TEST(RawTypeCatalogue, EveryShownExtensionFindsItsEntry) {
  for (const auto& group : RawTypeCatalogue::Instance().Groups()) {
    for (const auto& entry : group.entries) {
      for (const auto& extension : ShownExtensions(entry)) {
        SCOPED_TRACE(std::string(extension.begin(), extension.end()));
        // This holds only while no two entries show the same extension, for one lookup can return
        // just one of them. A new display name must not repeat an extension shown elsewhere.
        const RawTypeEntry* found = RawTypeCatalogue::Instance().FindByShownExtension(extension);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->typeId, entry.typeId);
      }
    }
  }
  // Here "JPEG" does find type 32, unlike in the lookup by stored extension, and case is ignored
  // as well.
  EXPECT_EQ(RawTypeCatalogue::Instance().FindByShownExtension(u"JPEG")->typeId, 32);
  EXPECT_EQ(RawTypeCatalogue::Instance().FindByShownExtension(u"nosuch"), nullptr);
  EXPECT_EQ(RawTypeCatalogue::Instance().FindByShownExtension(u""), nullptr);
}

TEST(RawTypeCatalogue, AllTypeIdsFollowCatalogueOrder) {
  const auto ids = RawTypeCatalogue::Instance().AllTypeIds();
  ASSERT_EQ(ids.size(), 70u);
  // The order is by group and not by number: the list opens with Multimedia and ends with Email
  // (18, 51) followed by Databases and Financials (2, 36).
  EXPECT_EQ(std::vector<int32_t>(ids.begin(), ids.begin() + 4), (std::vector<int32_t>{1, 5, 6, 7}));
  EXPECT_EQ(std::vector<int32_t>(ids.end() - 4, ids.end()), (std::vector<int32_t>{18, 51, 2, 36}));
}

}  // namespace
}  // namespace velmora
