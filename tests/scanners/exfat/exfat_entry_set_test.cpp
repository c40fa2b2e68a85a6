/*
 * Builds 32-byte exFAT directory entries in memory and checks what the entry-set parser, the
 * timestamp conversion and the up-case table make of them. FileSet produces a well-formed live
 * set, and the table rows then delete, cut, reorder or extend it before Parse feeds it entry by
 * entry to one parser. Describe turns each finished set into a short string, so a row compares
 * names, state, checksum result and order in one go. Changes made after FileSet leave its stored
 * checksum as it was, and several rows depend on that. The root-entry test feeds a parser directly
 * because it looks at the event fields.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "filetree/utf.h"
#include "scanners/exfat/exfat_directory_entry_set.h"
#include "scanners/exfat/exfat_upcase_table.h"

namespace velmora {
namespace {

using Entry = std::vector<uint8_t>;
using Entries = std::vector<Entry>;

// Writes the low `width` bytes of the value, lowest first, and drops any higher ones. The vector
// does not grow, so offset + width must stay within the 32 bytes of the entry.
void PutLE(Entry& e, size_t offset, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) e[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

// A file's entry set as a formatter writes it, its checksum computed here independently.
Entries FileSet(const std::u16string& name, uint16_t attributes, uint32_t cluster, uint64_t size,
                bool noChain, int nameLength = -1) {
  // Rounds up to whole name entries of 15 characters: 9 characters give (9 + 14) / 15 = 1, 40 give
  // 54 / 15 = 3, and an empty name gives none.
  const size_t nameEntries = (name.size() + 14) / 15;
  Entries set;
  Entry file(32, 0);
  file[0] = 0x85;
  // Counts the entries that follow this one, the stream entry and the name entries, but not the
  // file entry itself.
  file[1] = static_cast<uint8_t>(1 + nameEntries);
  PutLE(file, 4, attributes, 2);
  PutLE(file, 12, 0x58654A25, 4);  // 2024-03-05 09:17:10
  file[21] = 101;                  // + 1.01 s
  // The high bit marks the offset as valid; the low seven bits count quarter hours, so 4 is 60
  // minutes.
  file[23] = 0x80 | 0x04;          // UTC + 1 hour
  set.push_back(file);
  Entry stream(32, 0);
  stream[0] = 0xC0;
  stream[1] = static_cast<uint8_t>(0x01 | (noChain ? 0x02 : 0));
  // A negative nameLength stores the true length; another value lets a row make the field disagree
  // with the name entries. The field is one byte, so a 300-character name would be stored as 44
  // without the override.
  stream[3] = static_cast<uint8_t>(nameLength < 0 ? name.size() : static_cast<size_t>(nameLength));
  PutLE(stream, 8, size, 8);
  PutLE(stream, 20, cluster, 4);
  PutLE(stream, 24, size, 8);
  set.push_back(stream);
  for (size_t n = 0; n < nameEntries; ++n) {
    Entry e(32, 0);
    e[0] = 0xC1;
    // Characters start at byte 2 of each name entry. The second bound ends the copy inside the
    // last entry, whose remaining slots stay zero.
    for (size_t i = 0; i < 15 && n * 15 + i < name.size(); ++i) PutLE(e, 2 + 2 * i, name[n * 15 + i], 2);
    set.push_back(e);
  }
  // The sum rotates right by one bit before each byte is added, so the order of entries matters as
  // well as their content. It must run after the entries are filled in.
  uint16_t sum = 0;
  for (size_t k = 0; k < set.size(); ++k) {
    for (size_t i = 0; i < 32; ++i) {
      // Bytes 2 and 3 of the file entry hold the sum itself and cannot be part of it.
      if (k == 0 && (i == 2 || i == 3)) continue;
      sum = static_cast<uint16_t>((sum >> 1 | sum << 15) + set[k][i]);
    }
  }
  PutLE(set[0], 2, sum, 2);
  return set;
}

// Clears the in-use bit of each entry, turning 0x85, 0xC0 and 0xC1 into 0x05, 0x40 and 0x41. The
// stored checksum stays that of the live set, and the deleted rows still expect "ok", so the
// parser has to sum the type bytes as they were before deletion.
Entries Deleted(Entries set) {
  for (Entry& e : set) e[0] &= 0x7F;
  return set;
}

Entry Raw(uint8_t type, std::function<void(Entry&)> fill = {}) {
  Entry e(32, 0);
  e[0] = type;
  // An empty std::function throws when called, so a caller that passes no fill gets the type byte
  // and 31 zeros.
  if (fill) fill(e);
  return e;
}

Entries Join(std::initializer_list<Entries> parts) {
  Entries all;
  for (const Entries& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

struct Outcome {
  std::vector<ExFATEntrySet> sets;
  std::vector<ExFATEntryEvent::Kind> others;
};

// One parser sees the entries in directory order, so a set left open by one entry affects how the
// next is read.
Outcome Parse(const Entries& entries, bool insideDeleted = false) {
  ExFATEntrySetParser parser(insideDeleted);
  Outcome out;
  for (const Entry& e : entries) {
    ExFATEntryEvent event = parser.Feed(e);
    if (event.kind == ExFATEntryEvent::Kind::kSet) {
      out.sets.push_back(event.set);
    } else if (event.kind != ExFATEntryEvent::Kind::kNothing) {
      out.others.push_back(event.kind);
    }
  }
  // Runs after the last event was collected, so a set still waiting for entries does not appear in
  // the outcome.
  parser.End();
  return out;
}

// Each row: entries, whether inside a deleted folder, and the sets expected as
// "name|deleted|checksum" strings.
struct SetCase {
  const char* name;
  // A function rather than a value, so the entries are built when the test runs.
  std::function<Entries()> entries;
  bool insideDeleted;
  std::vector<std::string> expected;
};

std::string Describe(const ExFATEntrySet& s) {
  return Utf16ToUtf8(s.name) + "|" + (s.deleted ? "deleted" : "live") + "|" +
         (s.checksumMatches ? "ok" : "bad");
}

class ExFATEntrySetTest : public ::testing::TestWithParam<SetCase> {};

TEST_P(ExFATEntrySetTest, Assembles) {
  const Outcome out = Parse(GetParam().entries(), GetParam().insideDeleted);
  std::vector<std::string> got;
  for (const ExFATEntrySet& s : out.sets) got.push_back(Describe(s));
  // Compares the whole list: an extra set, a missing one or a different order fails, and an empty
  // expectation means that no set may come out.
  EXPECT_EQ(got, GetParam().expected);
}

// 40 characters, filling name entries with 15, 15 and 10.
const std::u16string kLong = u"a name that needs three name entries.txt";

INSTANTIATE_TEST_SUITE_P(
    Table, ExFATEntrySetTest,
    ::testing::Values(
        SetCase{"LiveFile",
                [] { return FileSet(u"notes.txt", 0x20, 5, 100, true); },
                false,
                {"notes.txt|live|ok"}},
        SetCase{"DeletedFileKeepsWholeName",
                [] { return Deleted(FileSet(kLong, 0x20, 5, 100, true)); },
                false,
                {"a name that needs three name entries.txt|deleted|ok"}},
        SetCase{"InsideDeletedFolderEverythingIsDeleted",
                [] { return FileSet(u"live.txt", 0x20, 5, 1, false); },
                true,
                {"live.txt|deleted|ok"}},
        SetCase{"UnicodeName",
                [] { return FileSet(u"Ünïcødé ファイル 📷.txt", 0x20, 5, 1, false); },
                false,
                {"Ünïcødé ファイル 📷.txt|live|ok"}},
        SetCase{"ChangedByteFailsChecksum",
                [] {
                  // The checksum was stored before the byte changes. A mismatch marks the set as
                  // bad but does not drop it, and its name is still read.
                  Entries s = FileSet(u"notes.txt", 0x20, 5, 100, true);
                  s[1][16] ^= 1;  // a reserved byte of the stream entry
                  return s;
                },
                false,
                {"notes.txt|live|bad"}},
        SetCase{
            "TwoSetsInARow",
            [] {
              return Join({FileSet(u"one", 0x20, 5, 1, true), Deleted(FileSet(u"two", 0x10, 9, 4096, true))});
            },
            false,
            {"one|live|ok", "two|deleted|ok"}},
        // A file entry while a set is open: the open set was cut off; the new entry goes too.
        SetCase{"FileEntryInsideOpenSet",
                [] {
                  Entries a = FileSet(u"cut", 0x20, 5, 1, true);
                  // The file entry still announces two secondaries, so the parser is waiting for
                  // one more when the file entry of "next" arrives. The stream and name entries of
                  // "next" then have no open set to join, and "after" is the first to start
                  // cleanly.
                  a.pop_back();
                  return Join({a, FileSet(u"next", 0x20, 6, 1, true), FileSet(u"after", 0x20, 7, 1, true)});
                },
                false,
                {"after|live|ok"}},
        SetCase{"ZeroTypeDiscardsOpenSet",
                [] {
                  Entries a = FileSet(u"cut", 0x20, 5, 1, true);
                  // Goes between the stream and name entries, so the name entry that follows finds
                  // no open set.
                  a.insert(a.begin() + 2, Raw(0x00));
                  return a;
                },
                false,
                {}},
        SetCase{"SecondaryCountBelowTwo",
                [] {
                  Entries a = FileSet(u"x", 0x20, 5, 1, true);
                  // A set needs at least a stream entry and one name entry, so a count of 1 cannot
                  // describe a file.
                  a[0][1] = 1;
                  return a;
                },
                false,
                {}},
        SetCase{"NameBeforeStream",
                [] {
                  Entries a = FileSet(u"x", 0x20, 5, 1, true);
                  // The stream entry must come directly after the file entry; all the right
                  // entries in another order do not make a set.
                  std::swap(a[1], a[2]);
                  return a;
                },
                false,
                {}},
        SetCase{"StrayNameEntry",
                [] {
                  return Entries{Raw(0xC1), Raw(0xC0)};
                },
                false,
                {}},
        // The stream entry claims 40 characters but the set has one name entry: the name
        // keeps what is there, up to the first NUL.
        SetCase{"NameLengthPastTheSet",
                [] {
                  Entries a = FileSet(u"short.txt", 0x20, 5, 1, true, 40);
                  return a;
                },
                false,
                {"short.txt|live|ok"}},
        SetCase{"NameLengthCutsTheName",
                [] { return FileSet(u"abcdef", 0x20, 5, 1, true, 3); },
                false,
                {"abc|live|ok"}},
        // A vendor extension entry (0xE0) belongs to the set and is counted through.
        SetCase{"VendorSecondaryCounted",
                [] {
                  Entries a = FileSet(u"v.txt", 0x20, 5, 1, true);
                  // With the count at 3 the set completes only once the 0xE0 entry is read. The
                  // checksum was computed over three entries and a count of 2, hence "bad".
                  a[0][1] = 3;
                  a.push_back(Raw(0xE0));
                  return a;
                },
                false,
                {"v.txt|live|bad"}},
        SetCase{"LivePrimaryDiscardsOpenSet",
                [] {
                  Entries a = FileSet(u"cut", 0x20, 5, 1, true);
                  // 0xA0 has the in-use bit set and the secondary bit (0x40) clear, so it begins
                  // something new and ends the open set.
                  a.insert(a.begin() + 2, Raw(0xA0));
                  return a;
                },
                false,
                {}},
        SetCase{"DeletedPrimaryIsIgnored",
                [] {
                  Entries a = FileSet(u"kept", 0x20, 5, 1, true);
                  // The same type without its in-use bit. It neither uses up one of the two
                  // announced secondaries nor enters the checksum, which is why the set still ends
                  // as "ok".
                  a.insert(a.begin() + 2, Raw(0x20));
                  return a;
                },
                false,
                {"kept|live|ok"}},
        // A 300-character name: 20 name entries, kept to 255 characters.
        SetCase{"LongestNameIsBounded",
                [] {
                  // The sum covers all 20 name entries, including those past the 255 characters
                  // kept, so the parser must read the set to its end for "ok".
                  Entries a = FileSet(std::u16string(300, u'n'), 0x20, 5, 1, true, 255);
                  return a;
                },
                false,
                {std::string(255, 'n') + "|live|ok"}},
        SetCase{"SetCutByEndOfDirectory",
                [] {
                  Entries a = FileSet(u"cut", 0x20, 5, 1, true);
                  a.pop_back();
                  return a;
                },
                false,
                {}}),
    [](const testing::TestParamInfo<SetCase>& info) { return info.param.name; });

TEST(ExFATEntrySet, StreamFieldsAndTimes) {
  const Outcome out = Parse(FileSet(u"clip.mp4", 0x21, 77, 123456789, true));
  // Stops the test here if no set came out, since the next line indexes the first one.
  ASSERT_EQ(out.sets.size(), 1u);
  const ExFATEntrySet& s = out.sets[0];
  EXPECT_EQ(s.firstCluster, 77u);
  EXPECT_EQ(s.dataLength, 123456789u);
  EXPECT_TRUE(s.noFatChain);
  EXPECT_EQ(s.attributes, 0x21);
  // The directory bit is 0x10, which 0x21 does not contain.
  EXPECT_FALSE(s.IsDirectory());
  // 2024-03-05 09:17:10 + 1.01 s local, one hour east of UTC: 08:17:11.01 UTC.
  const FileTime expected = (uint64_t{1709630231 - 3600} + 11644473600ULL) * 10000000ULL + 100000;
  EXPECT_EQ(ExFATTimestampToFileTime(s.modified), expected);
}

// One timestamp with its 10 ms and UTC offset bytes, and the time expected from it. The offset is
// a signed 7-bit count of quarter hours: 0x08 is +2 hours, so 7200 s are subtracted, and 0x7C is
// 124 - 128 = -4, so 3600 s are added. A 10 ms value of 199 adds 1.99 s, which the row splits into
// one second and 99 centiseconds.
struct TimeCase {
  const char* name;
  ExFATTimestamp stamp;
  int64_t unixSeconds;  // -1: no time
  int centiseconds;
};

class ExFATTimeTest : public ::testing::TestWithParam<TimeCase> {};

TEST_P(ExFATTimeTest, Converts) {
  const TimeCase& c = GetParam();
  const FileTime t = ExFATTimestampToFileTime(c.stamp);
  // A stamp that is no valid date converts to 0. Returning here also keeps -1 out of the unsigned
  // arithmetic below.
  if (c.unixSeconds < 0) {
    EXPECT_EQ(t, 0u);
    return;
  }
  // FileTime counts 100 ns steps from 1601: 11644473600 s lie between 1601 and 1970, and a
  // centisecond is 100000 steps.
  EXPECT_EQ(t, (static_cast<uint64_t>(c.unixSeconds) + 11644473600ULL) * 10000000ULL +
                   static_cast<uint64_t>(c.centiseconds) * 100000);
}

// 0x58654A25: 2024-03-05 09:17:10 as DOS date and time (seconds stored halved).
INSTANTIATE_TEST_SUITE_P(
    Table, ExFATTimeTest,
    ::testing::Values(
        TimeCase{"NoOffsetIsLocalUnshifted", {0x58654A25, 0, 0}, 1709630230, 0},
        TimeCase{"TenMsSteps", {0x58654A25, 199, 0}, 1709630230 + 1, 99},
        TimeCase{"TenMsOutOfRangeIgnored", {0x58654A25, 200, 0}, 1709630230, 0},
        TimeCase{"ValidZeroOffset", {0x58654A25, 0, 0x80}, 1709630230, 0},
        TimeCase{"EastOfUtc", {0x58654A25, 0, 0x80 | 0x08}, 1709630230 - 7200, 0},
        TimeCase{"WestOfUtc", {0x58654A25, 0, 0x80 | 0x7C}, 1709630230 + 3600, 0},
        TimeCase{"OffsetWithoutValidBitIgnored", {0x58654A25, 0, 0x08}, 1709630230, 0},
        TimeCase{"ZeroDateIsNoTime", {0, 0, 0x80}, -1, 0},
        TimeCase{"MonthThirteenIsNoTime", {(uint32_t{(44 << 9) | (13 << 5) | 1} << 16), 0, 0}, -1, 0}),
    [](const testing::TestParamInfo<TimeCase>& info) { return info.param.name; });

TEST(ExFATEntrySet, RootEntriesAreReported) {
  // For both the bitmap and the up-case table, the first cluster is at byte 20 and the length at
  // byte 24.
  Entry bitmap = Raw(0x81, [](Entry& e) {
    PutLE(e, 20, 2, 4);
    PutLE(e, 24, 250, 8);
  });
  Entry upcase = Raw(0x82, [](Entry& e) {
    PutLE(e, 4, 0xE619D30D, 4);
    PutLE(e, 20, 3, 4);
    PutLE(e, 24, 5836, 8);
  });
  Entry label = Raw(0x83, [](Entry& e) {
    e[1] = 4;
    const char16_t text[] = u"CARD";
    for (int i = 0; i < 4; ++i) PutLE(e, 2 + 2 * static_cast<size_t>(i), text[i], 2);
  });
  // Sixteen characters from byte 2 would end at byte 34, past the 32-byte entry, so the parser
  // must reject the length instead of reading on.
  Entry longLabel = Raw(0x83, [](Entry& e) { e[1] = 16; });
  // These entries stand alone, so each Feed reports its result at once, without End.
  ExFATEntrySetParser parser;
  const ExFATEntryEvent b = parser.Feed(bitmap);
  EXPECT_EQ(b.kind, ExFATEntryEvent::Kind::kBitmap);
  EXPECT_EQ(b.cluster, 2u);
  EXPECT_EQ(b.length, 250u);
  const ExFATEntryEvent u = parser.Feed(upcase);
  EXPECT_EQ(u.kind, ExFATEntryEvent::Kind::kUpcase);
  EXPECT_EQ(u.checksum, 0xE619D30Du);
  const ExFATEntryEvent l = parser.Feed(label);
  EXPECT_EQ(l.kind, ExFATEntryEvent::Kind::kLabel);
  EXPECT_EQ(l.label, u"CARD");
  EXPECT_EQ(parser.Feed(longLabel).kind, ExFATEntryEvent::Kind::kBadEntry);
  // Deleted, they are ignored.
  bitmap[0] = 0x01;
  EXPECT_EQ(parser.Feed(bitmap).kind, ExFATEntryEvent::Kind::kNothing);
}

TEST(ExFATUpcaseTable, IdentityRunsAndHash) {
  // 'a' to 'c' map to 'A' to 'C' after an identity run of the first 0x61 characters.
  std::vector<uint8_t> table = {0xFF, 0xFF, 0x61, 0x00, 'A', 0, 'B', 0, 'C', 0};
  // The table is read as 16-bit little-endian units, where 0xFFFF announces a run and the next
  // unit gives its length: 0x61 identity characters plus 3 mapped ones make 0x64.
  const ExFATUpcaseTable t = ExFATUpcaseTable::FromBytes(table);
  EXPECT_EQ(t.Size(), 0x64u);
  EXPECT_EQ(t.ToUpper(u'a'), u'A');
  EXPECT_EQ(t.ToUpper(u'Z'), u'Z');
  EXPECT_EQ(t.ToUpper(u'z'), u'z');  // past the table
  // The hash is taken over upper-cased characters, so these two agree only because the table maps
  // a, b and c.
  EXPECT_EQ(t.NameHash(u"abc"), t.NameHash(u"ABC"));
  EXPECT_NE(t.NameHash(u"abc"), t.NameHash(u"abd"));
  // A run that claims more than 65,536 characters stops there.
  const ExFATUpcaseTable big =
      ExFATUpcaseTable::FromBytes(std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  // The first run covers 65,535 characters, which leaves room for one more from the second.
  EXPECT_EQ(big.Size(), 0x10000u);
}

}  // namespace
}  // namespace velmora
