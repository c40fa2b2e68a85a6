/*
 * Decodes 32-byte FAT directory entries: their fields, short and long names and timestamps, and
 * judges whether an entry is plausible. A caller gets an entry with FATDirEntry::At, tests it with
 * IsValidFATEntry and asks FATEntryDisplayName for a name. That function first tries to join the
 * long-name entries stored before the short entry, tied to it by a checksum of the 8.3 name, and
 * otherwise builds the short name. Nothing is kept between calls, so results depend only on the
 * bytes and arguments passed in.
 */
#include "scanners/fat/fat_directory_entry.h"

#include <array>

#include "scan/scan_options.h"
#include "scanners/fat/code_page_437.h"

namespace velmora {
namespace {

constexpr size_t kNameLength = 11;
constexpr size_t kBaseLength = 8;
constexpr uint8_t kDotName[kNameLength] = {'.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
constexpr uint8_t kDotDotName[kNameLength] = {'.', '.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

// Zero means no date and passes. 0x5A21 splits into 2025, month 1, day 1 and holds; 0x5A01 has
// month 0 and fails. The length of the month is checked later, in FATDateTimeToFileTime.
bool DateHolds(uint16_t date) {
  if (date == 0) return true;
  const int month = (date >> 5) & 0x0F;
  return month >= 1 && month <= 12 && (date & 0x1F) != 0;
}

bool TimeHolds(uint16_t time) {
  if (time == 0) return true;
  // 0xBFFF is hour 23 with all lower bits set, so anything greater has an hour of 24 or more.
  // Seconds are stored in steps of two, hence the limit of 30.
  return time <= 0xBFFF && ((time >> 5) & 0x3F) < 60 && (time & 0x1F) < 30;
}

// Windows NT and Linux write a name such as "notes.txt", which fits 8.3 in one case, as a short
// entry alone with the case kept in byte 12; only A to Z are lowered, as they do.
void LowerAscii(std::u16string& text) {
  for (char16_t& c : text) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
}

// Zero counts as bad, which is how IsValidFATEntry turns down an all-zero entry. A space passes
// here because it pads short names.
bool IsBadShortNameByte(uint8_t b) {
  switch (b) {
    case 0xFF:
    case '"':
    case '*':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '\\':
    case '|':
      return true;
    default:
      return b <= 0x19;
  }
}

bool IsBadLongNameChar(char16_t c) {
  switch (c) {
    case u'?':
    case u'*':
    case u'|':
    case u'\\':
    case u'/':
    case u':':
    case u'<':
    case u'>':
    case u'"':
      return true;
    default:
      return false;
  }
}

size_t TrimmedLength(ByteSpan bytes) {
  size_t n = bytes.size();
  while (n > 0 && bytes[n - 1] == ' ') --n;
  return n;
}

// Days from 1601-01-01 to the given civil date (proleptic Gregorian).
int64_t DaysFrom1601(int year, int month, int day) {
  // The year is counted from March, which puts the leap day at its end. 1980-01-01 becomes y 1979,
  // era 4, yoe 379, doy 306 and doe 138732, so the result is 584388 + 138732 - 584694 = 138426
  // days.
  const int y = year - (month <= 2 ? 1 : 0);
  const int era = y / 400;
  const int yoe = y - era * 400;
  const int mp = (month + 9) % 12;
  const int doy = (153 * mp + 2) / 5 + day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const int64_t daysFromEpoch0 = static_cast<int64_t>(era) * 146097 + doe;  // from 0000-03-01
  constexpr int64_t k1601 = 584694;  // 1601-01-01 counted from 0000-03-01
  return daysFromEpoch0 - k1601;
}

// The month indexes the table and must be 1 to 12; FATDateTimeToFileTime tests that before it
// calls.
int DaysInMonth(int year, int month) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[static_cast<size_t>(month - 1)];
}

// The checksum the long-name entry just before a short entry carries must match the short
// name; a deleted entry lost its first byte, so any first byte that makes it match counts.
std::optional<uint8_t> ExpectedChecksum(const FATDirEntry& shortEntry, uint8_t nearestChecksum) {
  std::array<uint8_t, kNameLength> name{};
  for (size_t i = 0; i < kNameLength; ++i) name[i] = shortEntry.NameBytes()[i];
  if (!shortEntry.IsDeleted()) return ShortNameChecksum(name);
  // Once a first byte fits, the checksum of the nearest long-name entry becomes the one that the
  // rest of the run must share.
  for (int first = 0; first < 256; ++first) {
    name[0] = static_cast<uint8_t>(first);
    if (ShortNameChecksum(name) == nearestChecksum) return nearestChecksum;
  }
  return std::nullopt;
}

}  // namespace

FATEntryChecks FATEntryChecksFromOptions(const ScanOptions& options, bool strict) {
  return FATEntryChecks{strict, options.checkEntryDates != 0, options.checkEntryTimes != 0};
}

std::optional<FATDirEntry> FATDirEntry::At(ByteSpan buffer, size_t offset) {
  const auto bytes = SubSpan(buffer, offset, FAT_DIR_ENTRY_SIZE);
  if (!bytes) return std::nullopt;
  return FATDirEntry(*bytes);
}

uint16_t FATDirEntry::U16(size_t offset) const { return ReadLE16(bytes_, offset).value_or(0); }

bool FATDirEntry::IsDotEntry() const { return IsDirectory() && BytesEqual(bytes_, 0, kDotName); }
bool FATDirEntry::IsDotDotEntry() const { return IsDirectory() && BytesEqual(bytes_, 0, kDotDotName); }

bool FATDirEntry::IsAllZero() const {
  for (uint8_t b : bytes_) {
    if (b != 0) return false;
  }
  return true;
}

uint16_t FATDirEntry::HighCluster() const { return U16(20); }
// The two halves lie apart in the entry: 0x0001 at byte 20 and 0x0005 at byte 26 give cluster
// 0x10005, which is 65541.
uint32_t FATDirEntry::FirstCluster() const { return static_cast<uint32_t>(HighCluster()) << 16 | U16(26); }
uint32_t FATDirEntry::Size() const { return ReadLE32(bytes_, 28).value_or(0); }
uint16_t FATDirEntry::CreationTime() const { return U16(14); }
uint16_t FATDirEntry::CreationDate() const { return U16(16); }
uint16_t FATDirEntry::AccessDate() const { return U16(18); }
uint16_t FATDirEntry::ModificationTime() const { return U16(22); }
uint16_t FATDirEntry::ModificationDate() const { return U16(24); }

// Base and extension are trimmed and lowered separately, each by its own flag: "README  TXT" with
// both flags gives "readme.txt", and an empty extension adds no dot. The deletion mark has
// overwritten the first character of a deleted name, so '#' stands in for it.
std::u16string FATDirEntry::ShortName() const {
  const ByteSpan base = bytes_.first(kBaseLength);
  const ByteSpan ext = bytes_.subspan(kBaseLength, kNameLength - kBaseLength);
  std::u16string name = Cp437ToUtf16(base.first(TrimmedLength(base)));
  if ((CaseFlags() & FAT_CASE_LOWER_BASE) != 0) LowerAscii(name);
  if (IsDeleted() && !name.empty()) name[0] = u'#';
  const size_t extLength = TrimmedLength(ext);
  if (extLength > 0) {
    std::u16string extension = Cp437ToUtf16(ext.first(extLength));
    if ((CaseFlags() & FAT_CASE_LOWER_EXTENSION) != 0) LowerAscii(extension);
    name += u'.' + extension;
  }
  return name;
}

std::u16string FATDirEntry::LabelText() const {
  const ByteSpan name = NameBytes();
  return Cp437ToUtf16(name.first(TrimmedLength(name)));
}

std::u16string FATDirEntry::LongNamePiece() const {
  // The 13 UTF-16 units lie in three groups around the attribute, checksum and cluster fields. A
  // zero unit ends the name, so the padding behind it is not taken in.
  static constexpr std::array<size_t, FAT_LONG_NAME_PIECE> kOffsets = {1,  3,  5,  7,  9,  14, 16,
                                                                       18, 20, 22, 24, 28, 30};
  std::u16string piece;
  for (size_t offset : kOffsets) {
    const char16_t c = static_cast<char16_t>(U16(offset));
    if (c == 0) break;
    piece.push_back(c);
  }
  return piece;
}

// Rotates the sum right by one bit and adds the next byte, modulo 256: 'A' (0x41) gives 0x41, then
// 'B' (0x42) gives 0x80 + 0x20 + 0x42 = 0xE2. The rotation makes the order of the bytes count.
uint8_t ShortNameChecksum(ByteSpan name11) {
  uint8_t sum = 0;
  for (size_t i = 0; i < kNameLength && i < name11.size(); ++i) {
    sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + name11[i]);
  }
  return sum;
}

bool IsValidFATEntry(const FATDirEntry& e, const FATEntryChecks& checks) {
  // Long-name entries must leave before the field tests, because they hold characters where a
  // short entry has its dates and times.
  if (e.IsLongName()) return true;
  if (checks.strict) {
    // A file has both a size and a first cluster or neither: 100 bytes at cluster 0 fails, and so
    // does an empty file at cluster 5.
    if (!e.IsDirectory() && ((e.Size() == 0) != (e.FirstCluster() == 0))) return false;
    if (e.IsDirectory() && e.Size() != 0 && e.HighCluster() != 0) return false;
  }
  if (checks.checkDates &&
      !(DateHolds(e.CreationDate()) && DateHolds(e.AccessDate()) && DateHolds(e.ModificationDate()))) {
    return false;
  }
  if (checks.checkTimes && !(TimeHolds(e.CreationTime()) && TimeHolds(e.ModificationTime()))) return false;
  if ((e.Attributes() & 0x40) != 0) return false;
  // Labels have passed the date, time and attribute tests by now and skip only the name tests
  // below.
  if (e.IsVolumeLabel()) return true;
  if (e.FirstByte() == ' ') return false;
  for (uint8_t b : e.NameBytes()) {
    if (IsBadShortNameByte(b)) return false;
  }
  return true;
}

// Returns 0 for any field out of range, which includes date 0, as its month is 0. The fields are
// taken as written, with no time zone shift. Date 0x0021 with time 0 is 1980-01-01: 138426 days *
// 86400 * 10000000 = 119600064000000000.
FileTime FATDateTimeToFileTime(uint16_t date, uint16_t time) {
  const int year = 1980 + (date >> 9);
  const int month = (date >> 5) & 0x0F;
  const int day = date & 0x1F;
  const int hour = time >> 11;
  const int minute = (time >> 5) & 0x3F;
  const int second = (time & 0x1F) * 2;
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return 0;
  if (hour > 23 || minute > 59 || second > 59) return 0;
  const int64_t seconds = DaysFrom1601(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  return static_cast<FileTime>(seconds) * 10000000ULL;
}

std::optional<std::u16string> AssembleLongName(ByteSpan buffer, size_t lfnBegin, size_t shortOffset,
                                               const FATDirEntry& shortEntry) {
  if (lfnBegin >= shortOffset || shortOffset - lfnBegin < FAT_DIR_ENTRY_SIZE) return std::nullopt;
  const auto nearest = FATDirEntry::At(buffer, shortOffset - FAT_DIR_ENTRY_SIZE);
  if (!nearest || !nearest->IsLongName()) return std::nullopt;
  const auto expected = ExpectedChecksum(shortEntry, nearest->LongNameChecksum());
  if (!expected) return std::nullopt;
  // Walk back from the short entry: the entry nearest to it holds the first piece.
  std::u16string name;
  // The order comes from position alone; the sequence byte, which a deletion overwrites, is not
  // read. With lfnBegin 64 and shortOffset 128 the entries at 96 and 64 are read, in that order.
  // An entry with another checksum ends the walk, and the pieces gathered so far are kept.
  for (size_t offset = shortOffset; offset >= lfnBegin + FAT_DIR_ENTRY_SIZE; offset -= FAT_DIR_ENTRY_SIZE) {
    const auto lfn = FATDirEntry::At(buffer, offset - FAT_DIR_ENTRY_SIZE);
    if (!lfn || !lfn->IsLongName() || lfn->LongNameChecksum() != *expected) break;
    name += lfn->LongNamePiece();
    if (name.size() > FAT_LONG_NAME_MAX) return std::nullopt;
  }
  if (name.empty()) return std::nullopt;
  // One forbidden character discards the whole long name, and FATEntryDisplayName then uses the
  // short one.
  for (char16_t c : name) {
    if (IsBadLongNameChar(c)) return std::nullopt;
  }
  return name;
}

std::u16string FATEntryDisplayName(ByteSpan buffer, std::optional<size_t> lfnBegin, size_t shortOffset,
                                   const FATDirEntry& shortEntry) {
  if (lfnBegin) {
    if (auto longName = AssembleLongName(buffer, *lfnBegin, shortOffset, shortEntry)) return *longName;
  }
  return shortEntry.ShortName();
}

}  // namespace velmora
