/*
 * Builds 32-byte directory entries, some of them damaged, and checks the parser in three areas:
 * whether an entry is plausible, which name it shows, and how its date and time convert. The
 * long-name tests join several entries into one buffer with the short entry last, because a long
 * name is accepted only if its stored checksum fits the short name that follows. When it does not
 * fit, or the long name is unusable, the short name is shown instead.
 */
#include "scanners/fat/fat_directory_entry.h"

#include <gtest/gtest.h>

#include <functional>

#include "fat_entry_bytes.h"
#include "filetree/utf.h"

namespace velmora::test {
namespace {

struct ValidityRow {
  const char* name;
  // Applied to a valid file entry with cluster 5 and size 100, so the verdict depends on this
  // change alone.
  std::function<void(EntryBytes&)> damage;
  bool lenient;
  bool strict;
};

void PrintTo(const ValidityRow& row, std::ostream* os) { *os << row.name; }

class EntryValidityTest : public ::testing::TestWithParam<ValidityRow> {};

TEST_P(EntryValidityTest, LenientAndStrictForms) {
  EntryBytes e = ShortEntry("README  TXT", 0x20, 5, 100);
  GetParam().damage(e);
  const auto entry = FATDirEntry::At(e, 0);
  // The entry is dereferenced below, so a failed lookup must end the test here.
  ASSERT_TRUE(entry);
  // Both calls keep the date and time tests on; only the first flag, which selects the strict
  // form, differs.
  EXPECT_EQ(IsValidFATEntry(*entry, FATEntryChecks{false, true, true}), GetParam().lenient);
  EXPECT_EQ(IsValidFATEntry(*entry, FATEntryChecks{true, true, true}), GetParam().strict);
}

// Rows that differ between the two results concern size against cluster: a file with one but not
// the other passes only the lenient form. For a folder, a size of 100 alone passes both, but
// together with a high cluster word of 1 it fails the strict form. Long-name entries and labels
// are accepted despite bytes that a file entry may not have. Seconds are stored halved, so a field
// of 30 means 60 and is refused, while an all-zero date counts as not set.
INSTANTIATE_TEST_SUITE_P(
    Entries, EntryValidityTest,
    ::testing::Values(
        ValidityRow{"plain_file", [](EntryBytes&) {}, true, true},
        ValidityRow{"deleted_file", [](EntryBytes& e) { e[0] = 0xE5; }, true, true},
        ValidityRow{"all_zero_end_of_directory", [](EntryBytes& e) { e.fill(0); }, false, false},
        ValidityRow{"long_name_entry_always", [](EntryBytes& e) { e.fill(0xFF), e[11] = 0x0F; }, true, true},
        ValidityRow{"leading_space", [](EntryBytes& e) { e[0] = ' '; }, false, false},
        ValidityRow{"control_byte_in_name", [](EntryBytes& e) { e[3] = 0x19; }, false, false},
        ValidityRow{"star_in_extension", [](EntryBytes& e) { e[9] = '*'; }, false, false},
        ValidityRow{"byte_ff_in_name", [](EntryBytes& e) { e[2] = 0xFF; }, false, false},
        ValidityRow{"attribute_bit_40", [](EntryBytes& e) { e[11] = 0x60; }, false, false},
        ValidityRow{"month_13", [](EntryBytes& e) { PutLE16(e, 24, DosDate(2020, 13, 1)); }, false, false},
        ValidityRow{"day_0_in_access_date", [](EntryBytes& e) { PutLE16(e, 18, DosDate(2020, 1, 0)); }, false,
                    false},
        ValidityRow{"zero_dates_pass",
                    [](EntryBytes& e) { PutLE16(e, 16, 0), PutLE16(e, 18, 0), PutLE16(e, 24, 0); }, true,
                    true},
        ValidityRow{"hour_24", [](EntryBytes& e) { PutLE16(e, 22, DosTime(24, 0, 0)); }, false, false},
        ValidityRow{"minute_60", [](EntryBytes& e) { PutLE16(e, 14, DosTime(1, 60, 0)); }, false, false},
        ValidityRow{"seconds_60",
                    [](EntryBytes& e) { PutLE16(e, 14, static_cast<uint16_t>(DosTime(1, 1, 0) | 30)); },
                    false, false},
        ValidityRow{"label_with_odd_name", [](EntryBytes& e) { e[11] = 0x08, e[0] = ' '; }, true, true},
        ValidityRow{"size_without_cluster", [](EntryBytes& e) { PutLE16(e, 26, 0); }, true, false},
        ValidityRow{"cluster_without_size", [](EntryBytes& e) { PutLE32(e, 28, 0); }, true, false},
        ValidityRow{"empty_file", [](EntryBytes& e) { PutLE16(e, 26, 0), PutLE32(e, 28, 0); }, true, true},
        ValidityRow{"folder_with_size_and_high_word", [](EntryBytes& e) { e[11] = 0x10, PutLE16(e, 20, 1); },
                    true, false},
        ValidityRow{"folder_with_size_only", [](EntryBytes& e) { e[11] = 0x10; }, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EntryValidity, DateAndTimeSwitchesTurnTheirTestsOff) {
  EntryBytes e = ShortEntry("README  TXT", 0x20, 5, 100);
  PutLE16(e, 24, DosDate(2020, 13, 1));
  PutLE16(e, 22, DosTime(25, 0, 0));
  const auto entry = *FATDirEntry::At(e, 0);
  // Date and time are both bad, so turning off one test still leaves the other to refuse the
  // entry; it passes only with both off.
  EXPECT_FALSE(IsValidFATEntry(entry, FATEntryChecks{false, true, false}));
  EXPECT_FALSE(IsValidFATEntry(entry, FATEntryChecks{false, false, true}));
  EXPECT_TRUE(IsValidFATEntry(entry, FATEntryChecks{false, false, false}));
}

struct NameRow {
  const char* name;
  const char* bytes11;
  const char* shown;
  // Optional in the table, where rows that leave it out get 0 and keep the stored upper case.
  uint8_t caseFlags = 0;  // byte 12
};

class ShortNameTest : public ::testing::TestWithParam<NameRow> {};

TEST_P(ShortNameTest, Shown) {
  EntryBytes e = ShortEntry(GetParam().bytes11, 0x20, 5, 1);
  e[12] = GetParam().caseFlags;
  EXPECT_EQ(Utf16ToUtf8(FATDirEntry::At(e, 0)->ShortName()), GetParam().shown);
}

// Byte 0xE5 marks deletion only in first place, where it is shown as #; further in it is the code
// page 437 letter sigma. Flag 0x08 lowers the base name and 0x10 the extension, so 0xE7, which
// holds all the other bits, changes nothing. The deleted names are split into two literals because
// a hex escape would otherwise swallow the E of ELME as another digit.
INSTANTIATE_TEST_SUITE_P(
    Names, ShortNameTest,
    ::testing::Values(NameRow{"name_and_extension", "README  TXT", "README.TXT"},
                      NameRow{"no_extension", "MAKEFILE   ", "MAKEFILE"},
                      NameRow{"deleted_first_byte",
                              "\xE5"
                              "ELME   TXT",
                              "#ELME.TXT"},
                      NameRow{"code_page_437", "CAF\x82    TXT", "CAF\xC3\xA9.TXT"},
                      NameRow{"inner_e5_is_sigma", "A\xE5      TXT", "A\xCF\x83.TXT"},
                      NameRow{"short_extension", "A       C  ", "A.C"},
                      NameRow{"lower_base_and_extension", "NOTES   TXT", "notes.txt", 0x18},
                      NameRow{"lower_base_only", "README  TXT", "readme.TXT", 0x08},
                      NameRow{"lower_extension_only", "README  TXT", "README.txt", 0x10},
                      NameRow{"lower_without_extension", "MAKEFILE   ", "makefile", 0x18},
                      NameRow{"lower_keeps_digits_and_signs", "IMG_0001JPG", "img_0001.jpg", 0x18},
                      NameRow{"lower_leaves_code_page_letters", "CAF\x82    TXT", "caf\xC3\xA9.txt", 0x18},
                      NameRow{"deleted_lower_shows_mark",
                              "\xE5"
                              "OTES   TXT",
                              "#otes.txt", 0x18},
                      NameRow{"other_bits_change_nothing", "README  TXT", "README.TXT", 0xE7}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VolumeLabel, ElevenBytesAsOneTextKeepInnerSpaces) {
  const EntryBytes e = ShortEntry("MY CARD 1  ", 0x08, 0, 0);
  // Read as a file name, the 1 in the ninth byte would be the extension; a label gets no dot and
  // loses only its trailing padding.
  EXPECT_EQ(Utf16ToUtf8(FATDirEntry::At(e, 0)->LabelText()), "MY CARD 1");
}

struct LongNameCase {
  std::vector<EntryBytes> entries;  // long-name entries, then the short entry last
  std::string shown;
};

std::string NameFrom(const LongNameCase& c) {
  const std::vector<uint8_t> buffer = Join(c.entries);
  // The short entry is the last 32 bytes, so the list must not be empty or this subtraction wraps
  // around.
  const size_t shortOffset = buffer.size() - 32;
  const auto shortEntry = *FATDirEntry::At(buffer, shortOffset);
  // The 0 lets the search for long-name entries reach back to the start of the buffer.
  return Utf16ToUtf8(FATEntryDisplayName(buffer, 0, shortOffset, shortEntry));
}

TEST(LongNames, PiecesJoinInReverseOrderOfAppearance) {
  const EntryBytes s = ShortEntry("SUMMAR~1TXT", 0x20, 5, 1);
  const uint8_t sum = ShortNameChecksum(FATDirEntry::At(s, 0)->NameBytes());
  auto entries = LongEntriesFor(u"Summary of the first quarter.txt", sum);
  // 32 characters at 13 per entry need (32 + 12) / 13 = 3 entries. They stand in the order 3, 2,
  // 1, so the end of the name comes first in the buffer.
  ASSERT_EQ(entries.size(), 3u);
  entries.push_back(s);
  EXPECT_EQ(NameFrom({entries, ""}), "Summary of the first quarter.txt");
}

TEST(LongNames, ChecksumMismatchFallsBackToTheShortName) {
  const EntryBytes s = ShortEntry("NEWFILE TXT", 0x20, 5, 1);
  // The stored checksum belongs to some other short name, as when a new file reuses the slot after
  // an old long name.
  auto entries = LongEntriesFor(u"Stale name of a deleted file.txt", 0x42);
  entries.push_back(s);
  EXPECT_EQ(NameFrom({entries, ""}), "NEWFILE.TXT");
}

TEST(LongNames, OnlyTheMatchingRunNearestTheShortEntryCounts) {
  const EntryBytes s = ShortEntry("NEWNAM~1TXT", 0x20, 5, 1);
  const uint8_t sum = ShortNameChecksum(FATDirEntry::At(s, 0)->NameBytes());
  // This leftover run stands farther from the short entry and has another checksum, so its text
  // must not be joined to the new name.
  auto entries = LongEntriesFor(u"older", 0x42);
  for (const EntryBytes& e : LongEntriesFor(u"New name.txt", sum)) entries.push_back(e);
  entries.push_back(s);
  EXPECT_EQ(NameFrom({entries, ""}), "New name.txt");
}

TEST(LongNames, DeletedShortEntryMatchesThroughAnyFirstByte) {
  EntryBytes s = ShortEntry("DELETE~1TXT", 0x20, 5, 1);
  // Taken while the first byte is still D. Once 0xE5 replaces it, the checksum can only be matched
  // by allowing for the lost byte.
  const uint8_t sum = ShortNameChecksum(FATDirEntry::At(s, 0)->NameBytes());
  auto entries = LongEntriesFor(u"Deleted Long Name.txt", sum);
  // This wipes the sequence numbers too, leaving position as the only guide to the order of the
  // pieces.
  for (EntryBytes& e : entries) e[0] = 0xE5;
  s[0] = 0xE5;
  // The vector stores a copy, so the short entry must be marked deleted before it is added.
  entries.push_back(s);
  EXPECT_EQ(NameFrom({entries, ""}), "Deleted Long Name.txt");
}

TEST(LongNames, ForbiddenCharacterOrOverlongRunFallsBackToTheShortName) {
  const EntryBytes s = ShortEntry("ODD     TXT", 0x20, 5, 1);
  const uint8_t sum = ShortNameChecksum(FATDirEntry::At(s, 0)->NameBytes());
  // A question mark is not allowed in a FAT long name, so the matching checksum does not save this
  // one.
  auto bad = LongEntriesFor(u"what?.txt", sum);
  bad.push_back(s);
  EXPECT_EQ(NameFrom({bad, ""}), "ODD.TXT");
  // 45 entries of 13 characters: 585 characters, more than any name buffer holds.
  std::vector<EntryBytes> overlong(45, LongEntry(1, u"abcdefghijklm", sum));
  overlong.push_back(s);
  EXPECT_EQ(NameFrom({overlong, ""}), "ODD.TXT");
  // 39 * 13 = 507 characters still fit. Every entry here has sequence number 1, so the name is
  // joined by position and not refused for repeated numbers.
  std::vector<EntryBytes> longest(39, LongEntry(1, u"abcdefghijklm", sum));
  longest.push_back(s);
  EXPECT_EQ(NameFrom({longest, ""}).size(), 39u * 13u);
}

struct TimeRow {
  const char* name;
  uint16_t date;
  uint16_t time;
  const char* utc;  // empty: the conversion fails
};

class DateTimeTest : public ::testing::TestWithParam<TimeRow> {};

TEST_P(DateTimeTest, ConvertsWithoutZoneShift) {
  const TimeRow& r = GetParam();
  const FileTime t = FATDateTimeToFileTime(r.date, r.time);
  // Rows without an expected time must give exactly 0, the value that reports a failed conversion.
  if (std::string(r.utc).empty()) {
    EXPECT_EQ(t, 0u);
    return;
  }
  std::tm tm{};
  strptime(r.utc, "%Y-%m-%d %H:%M:%S", &tm);
  // timegm reads the fields as UTC, so the local time zone cannot shift the result. The added
  // seconds move the start from 1970 to 1601, and the factor turns seconds into units of 100
  // nanoseconds.
  EXPECT_EQ(t, (static_cast<uint64_t>(timegm(&tm)) + 11644473600ULL) * 10000000ULL);
}

// The expected seconds are even because the format stores them halved. The year has seven bits, so
// 1980 + 127 = 2107 is the last one. February 29, 2023 must fail rather than roll over to March 1,
// and a zero date fails even with a valid time. 0xFFFF decodes to hour 31, minute 63 and second
// 62.
INSTANTIATE_TEST_SUITE_P(
    Times, DateTimeTest,
    ::testing::Values(TimeRow{"epoch_of_fat", DosDate(1980, 1, 1), 0, "1980-01-01 00:00:00"},
                      TimeRow{"leap_day", DosDate(2024, 2, 29), DosTime(23, 59, 58), "2024-02-29 23:59:58"},
                      TimeRow{"last_fat_year", DosDate(2107, 12, 31), DosTime(12, 0, 2),
                              "2107-12-31 12:00:02"},
                      TimeRow{"no_leap_day_2023", DosDate(2023, 2, 29), 0, ""},
                      TimeRow{"zero_date", 0, DosTime(1, 2, 4), ""},
                      TimeRow{"month_15", DosDate(2020, 15, 1), 0, ""},
                      TimeRow{"hour_31", DosDate(2020, 1, 1), 0xFFFF, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora::test
