#include "raw/raw_type_catalogue.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "raw/analysers/raw_type_registration.h"

namespace velmora {
namespace {

TEST(RawTypeCatalogue, SixGroupsInOrderWithTheirTypes) {
  struct Group {
    std::u16string_view name;
    int32_t textId;
    int32_t firstType;
  };
  const Group expected[] = {{u"Multimedia", 176, 1}, {u"Graphics", 173, 34},
                            {u"Documents", 174, 20}, {u"Archives", 175, 9},
                            {u"Email", 177, 18},     {u"Databases and Financials", 178, 2}};
  const auto groups = RawTypeCatalogue::Instance().Groups();
  ASSERT_EQ(groups.size(), std::size(expected));
  for (size_t i = 0; i < groups.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(groups[i].name, expected[i].name);
    EXPECT_EQ(groups[i].textId, expected[i].textId);
    ASSERT_FALSE(groups[i].entries.empty());
    EXPECT_EQ(groups[i].entries.front().typeId, expected[i].firstType);
  }
}

// The families' declarations agree with each other: every number is declared once, every
// listed extension and display name belongs to one type, places inside a group are unique,
// every listed number is served by an analyser and every served number is declared.
TEST(RawTypeRegistration, DeclarationsAreConsistent) {
  std::map<int32_t, std::string_view> familyOfType;
  std::set<std::u16string_view> extensions, names;
  std::set<std::pair<int32_t, int32_t>> places;
  std::set<int32_t> served;
  std::set<std::string_view> familyNames;
  for (const RawAnalyserFamily* family : RawAnalyserFamilies()) {
    SCOPED_TRACE(std::string(family->name));
    EXPECT_TRUE(familyNames.insert(family->name).second) << "family listed twice";
    EXPECT_FALSE(family->types.empty());
    EXPECT_FALSE(family->analysers.empty());
    for (const RawTypeDecl& type : family->types) {
      SCOPED_TRACE(type.typeId);
      EXPECT_TRUE(familyOfType.emplace(type.typeId, family->name).second)
          << "also declared by " << familyOfType[type.typeId];
      EXPECT_GE(type.typeId, 1);
      EXPECT_LT(type.typeId, RawTypeCatalogue::Instance().TypeLimit());
      EXPECT_FALSE(type.displayName.empty());
      if (type.category == RawCategory::Unlisted) {
        EXPECT_TRUE(type.extension.empty());
        continue;
      }
      EXPECT_FALSE(type.extension.empty());
      EXPECT_TRUE(extensions.insert(type.extension).second) << "two types of one extension";
      EXPECT_TRUE(names.insert(type.displayName).second) << "two types of one display name";
      EXPECT_TRUE(places.insert({static_cast<int32_t>(type.category), type.position}).second)
          << "two types at one place of a group";
    }
    for (const RawAnalyserDecl& analyser : family->analysers) {
      ASSERT_NE(analyser.make, nullptr);
      ASSERT_FALSE(analyser.servedTypes.empty());
      // The declared own type is the instance's (0: made per type, whose number it takes).
      const int32_t first = analyser.servedTypes.front();
      EXPECT_EQ(analyser.make(first)->GetTypeId(), analyser.ownType == 0 ? first : analyser.ownType);
      served.insert(analyser.servedTypes.begin(), analyser.servedTypes.end());
      for (int32_t covered : analyser.coveredTypes) EXPECT_TRUE(familyOfType.count(covered)) << covered;
    }
  }
  // Unlisted numbers need no analyser of their own (the icon analyser reports 17 for cursor
  // files, which nothing can choose); every number the catalogue offers does.
  for (const auto& group : RawTypeCatalogue::Instance().Groups()) {
    for (const auto& entry : group.entries)
      EXPECT_TRUE(served.count(entry.typeId)) << entry.typeId << " has no analyser";
  }
  for (int32_t type : served) EXPECT_TRUE(familyOfType.count(type)) << type << " is served but not declared";
  // Numbers kept free: never declared, so a saved selection naming them finds nothing.
  for (int32_t t : {14, 19, 25, 29, 33, 37, 50, 60, 65}) EXPECT_EQ(familyOfType.count(t), 0u) << t;
}

// Every extension a listed type shows, its own and those of its display name, names that
// type alone, so `--types` and the file-system scanners' extension lookups are unambiguous.
TEST(RawTypeRegistration, EveryShownExtensionNamesOneType) {
  std::map<std::u16string, int32_t> owner;
  for (const auto& group : RawTypeCatalogue::Instance().Groups()) {
    for (const auto& entry : group.entries) {
      for (const auto& extension : ShownExtensions(entry)) {
        SCOPED_TRACE(std::string(extension.begin(), extension.end()));
        const auto [it, fresh] = owner.emplace(extension, entry.typeId);
        EXPECT_TRUE(fresh) << "shown by " << it->second << " and " << entry.typeId;
      }
    }
  }
}

// Numbers the analysers report that the catalogue does not offer are not listed.
TEST(RawTypeCatalogue, UnlistedNumbersAreNotOffered) {
  for (int32_t t : {3, 12, 16, 17, 38, 43, 52, 54, 56, 63, 64})
    EXPECT_EQ(RawTypeCatalogue::Instance().FindByType(t), nullptr) << t;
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

INSTANTIATE_TEST_SUITE_P(Table, CatalogueLookup,
                         ::testing::Values(Lookup{"Jpeg", 32, u"JPEG Graphics file(.jpg.jpeg)", u"JPG"},
                                           Lookup{"Ogm", 75, u"Ogg video file(.ogm)", u"OGM"},
                                           Lookup{"Dng", 70, u"Digital negative raw image(.dng)", u"DNG"},
                                           Lookup{"Cr2", 69, u"Canon raw image(.cr2)", u"CR2"},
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
  for (int32_t t : {0, -1, 38, 54, RawTypeCatalogue::Instance().TypeLimit(), 1000})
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
  // The long-standing types (up to 90) keep their order; newer ones follow them in their group.
  std::vector<int32_t> ids;
  for (int32_t id : RawTypeCatalogue::Instance().AllTypeIds()) {
    if (id <= 90) ids.push_back(id);
  }
  ASSERT_GE(ids.size(), 8u);
  EXPECT_EQ(std::vector<int32_t>(ids.begin(), ids.begin() + 4), (std::vector<int32_t>{1, 5, 6, 7}));
  EXPECT_EQ(std::vector<int32_t>(ids.end() - 4, ids.end()), (std::vector<int32_t>{18, 51, 2, 36}));
}

}  // namespace
}  // namespace velmora
