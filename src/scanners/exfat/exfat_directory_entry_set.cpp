/*
 * Assembles exFAT files from a stream of 32-byte directory entries and converts their timestamps.
 * A file entry opens a set and says how many secondary entries follow; each of those lowers
 * remaining_, and the one that brings it to 0 triggers the checksum and hands the set out. Entries
 * must be fed in directory order, because the parser's state between calls is all that ties a name
 * to its file. Deleted and live entries take the same path, told apart by the in-use bit.
 */
#include "scanners/exfat/exfat_directory_entry_set.h"

#include "scanners/fat/fat_directory_entry.h"

namespace velmora {
namespace {

// File entry.
constexpr size_t kSecondaryCount = 1;
constexpr size_t kSetChecksum = 2;
constexpr size_t kAttributes = 4;
constexpr size_t kCreated = 8;
constexpr size_t kModified = 12;
constexpr size_t kAccessed = 16;
constexpr size_t kCreated10ms = 20;
constexpr size_t kModified10ms = 21;
constexpr size_t kCreatedUtcOffset = 22;
constexpr size_t kModifiedUtcOffset = 23;
constexpr size_t kAccessedUtcOffset = 24;
// Stream entry.
constexpr size_t kStreamFlags = 1;
constexpr size_t kNameLength = 3;
constexpr size_t kNameHash = 4;
constexpr size_t kValidDataLength = 8;
constexpr size_t kFirstCluster = 20;
constexpr size_t kDataLength = 24;
// Name entry: 15 characters from offset 2.
constexpr size_t kNameChars = 2;
constexpr size_t kCharsPerNameEntry = 15;
// Bitmap and up-case entries share the cluster and length offsets; the up-case entry has
// its table checksum at 4.
constexpr size_t kTableChecksum = 4;
// Label entry: character count, then the characters.
constexpr size_t kLabelCount = 1;
constexpr size_t kLabelChars = 2;
constexpr uint8_t kLabelMax = 15;

constexpr uint8_t kSecondaryBit = 0x40;
// FileTime ticks are 100 nanoseconds long, so 10 ms is 100000 of them.
constexpr int64_t kTicksPer10ms = 100000;
constexpr int64_t kTicksPerQuarterHour = int64_t{15} * 60 * 10000000;

// Lets deleted entries be compared with the same type constants as live ones: 0x05 becomes 0x85
// and 0x41 becomes 0xC1.
uint8_t TypeInUse(uint8_t type) { return static_cast<uint8_t>(type | EXFAT_IN_USE); }

}  // namespace

FileTime ExFATTimestampToFileTime(const ExFATTimestamp& stamp) {
  const FileTime local = FATDateTimeToFileTime(static_cast<uint16_t>(stamp.dosDateTime >> 16),
                                               static_cast<uint16_t>(stamp.dosDateTime & 0xFFFF));
  // Returns before anything is added, so that an invalid date does not become a small nonzero
  // time.
  if (local == 0) return 0;
  // 10-ms increments above 199 would reach into the next two-second step; they are damage.
  int64_t ticks = static_cast<int64_t>(local) + (stamp.tenMs <= 199 ? stamp.tenMs * kTicksPer10ms : 0);
  if ((stamp.utcOffset & 0x80) != 0) {
    // Seven-bit two's complement: 0x7F is -1 quarter hour.
    int offset = stamp.utcOffset & 0x7F;
    if (offset >= 0x40) offset -= 0x80;
    // East of UTC the offset is positive and is taken away: 0x84 is +4 quarter hours, so 12:00
    // becomes 11:00. 0xFC gives 0x7C - 0x80 = -4, which adds an hour.
    ticks -= offset * kTicksPerQuarterHour;
  }
  return ticks > 0 ? static_cast<FileTime>(ticks) : 0;
}

uint16_t ExFATEntrySetChecksum(ByteSpan entries) {
  uint16_t sum = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    // These two bytes hold the stored checksum itself.
    if (i == 2 || i == 3) continue;
    const uint8_t byte = i % EXFAT_ENTRY_SIZE == 0 ? TypeInUse(entries[i]) : entries[i];
    // A 16-bit rotation right by one, plus the byte: a sum of 1 and a byte of 0x85 give 0x8000 + 0
    // + 0x85 = 0x8085.
    sum = static_cast<uint16_t>(((sum & 1) != 0 ? 0x8000 : 0) + (sum >> 1) + byte);
  }
  return sum;
}

// Returns the parser to the state with no set open. storedChecksum_ can stay, since the next file
// entry that opens a set overwrites it.
void ExFATEntrySetParser::Discard() {
  remaining_ = 0;
  sawStream_ = false;
  nameEnded_ = false;
  open_ = ExFATEntrySet{};
  bytes_.clear();
}

ExFATEntryEvent ExFATEntrySetParser::Feed(ByteSpan entry) {
  ExFATEntryEvent event;
  if (entry.size() < EXFAT_ENTRY_SIZE) return event;
  entry = entry.first(EXFAT_ENTRY_SIZE);
  const std::span<const uint8_t, EXFAT_ENTRY_SIZE> fields = entry.first<EXFAT_ENTRY_SIZE>();
  uint8_t type = entry[0];
  // With the bit cleared here, a file entry opens a deleted set, and bitmap, up-case and label
  // entries are ignored further down. kind puts the bit back for the type comparisons.
  if (insideDeleted_) type = static_cast<uint8_t>(type & ~EXFAT_IN_USE);
  const bool inUse = (type & EXFAT_IN_USE) != 0;
  const uint8_t kind = TypeInUse(type);

  if (type == EXFAT_TYPE_END) {
    // The event stays kNothing, so the caller is not told that the end entry was met.
    Discard();
    return event;
  }
  if (kind == EXFAT_TYPE_FILE) {
    if (remaining_ != 0) {
      Discard();
      return event;
    }
    const uint8_t secondaries = entry[kSecondaryCount];
    // A set needs at least a stream entry and one name entry.
    if (secondaries < 2) return event;
    remaining_ = secondaries;
    // The file entry alone decides this; the in-use bits of the secondary entries are not compared
    // with it.
    open_.deleted = !inUse;
    open_.attributes = FieldLE<uint16_t, kAttributes>(fields);
    open_.created = {FieldLE<uint32_t, kCreated>(fields), entry[kCreated10ms], entry[kCreatedUtcOffset]};
    open_.modified = {FieldLE<uint32_t, kModified>(fields), entry[kModified10ms], entry[kModifiedUtcOffset]};
    // The file entry has no 10-ms field for the access time, hence the 0.
    open_.accessed = {FieldLE<uint32_t, kAccessed>(fields), 0, entry[kAccessedUtcOffset]};
    storedChecksum_ = FieldLE<uint16_t, kSetChecksum>(fields);
    bytes_.assign(entry.begin(), entry.end());
    return event;
  }
  if ((kind & kSecondaryBit) != 0) {
    if (remaining_ == 0) return event;  // a stray secondary entry
    if (!sawStream_) {
      // The stream entry comes first; a set without it is damaged.
      if (kind != EXFAT_TYPE_STREAM || remaining_ < 2) {
        Discard();
        return event;
      }
      sawStream_ = true;
      open_.noFatChain = (entry[kStreamFlags] & EXFAT_FLAG_NO_FAT_CHAIN) != 0;
      open_.nameLength = entry[kNameLength];
      open_.nameHash = FieldLE<uint16_t, kNameHash>(fields);
      open_.validDataLength = FieldLE<uint64_t, kValidDataLength>(fields);
      open_.firstCluster = FieldLE<uint32_t, kFirstCluster>(fields);
      open_.dataLength = FieldLE<uint64_t, kDataLength>(fields);
    } else if (kind == EXFAT_TYPE_NAME) {
      // No name holds NUL: a name length past the characters written ends at the first one.
      for (size_t i = 0; i < kCharsPerNameEntry && !nameEnded_; ++i) {
        // The stream entry's length cuts off the padding of the last name entry: a length of 20
        // takes 15 characters from the first entry and 5 from the second.
        if (open_.name.size() >= open_.nameLength || open_.name.size() >= EXFAT_NAME_MAX) break;
        const auto c = static_cast<char16_t>(ReadLE16(entry, kNameChars + 2 * i).value_or(0));
        if (c == 0) {
          nameEnded_ = true;
          break;
        }
        open_.name.push_back(c);
      }
    }
    // Secondary entries of unknown type are kept as well, because the checksum covers the whole
    // set.
    bytes_.append(entry.begin(), entry.end());
    // With a secondary count of 3, the stream entry leaves 2, the first name entry 1, and the
    // second completes the set.
    if (--remaining_ > 0) return event;
    // A mismatch does not hold the set back; it is still delivered, and the caller weighs the
    // flag.
    open_.checksumMatches = ExFATEntrySetChecksum(ByteSpan(bytes_.data(), bytes_.size())) == storedChecksum_;
    event.kind = ExFATEntryEvent::Kind::kSet;
    event.set = std::move(open_);
    // Must follow the move: it replaces the moved-from open_ with a fresh set, so no name or flag
    // carries over into the next file.
    Discard();
    return event;
  }
  // Primary entries other than the file entry.
  if (!inUse) return event;  // deleted ones are ignored
  // A primary entry in use cannot be part of a set, so one still open was cut short. Deleted
  // primary entries have returned above and leave it open.
  Discard();
  switch (kind) {
    case EXFAT_TYPE_BITMAP:
    case EXFAT_TYPE_UPCASE:
      event.kind =
          kind == EXFAT_TYPE_BITMAP ? ExFATEntryEvent::Kind::kBitmap : ExFATEntryEvent::Kind::kUpcase;
      event.cluster = FieldLE<uint32_t, kFirstCluster>(fields);
      event.length = FieldLE<uint64_t, kDataLength>(fields);
      event.checksum = FieldLE<uint32_t, kTableChecksum>(fields);
      break;
    case EXFAT_TYPE_LABEL: {
      event.labelCount = entry[kLabelCount];
      // labelCount is already filled in, so a kBadEntry event still carries the bad count. Fifteen
      // characters end at byte 2 + 2 * 15 = 32, exactly the entry's size.
      if (event.labelCount > kLabelMax) {
        event.kind = ExFATEntryEvent::Kind::kBadEntry;
        break;
      }
      event.kind = ExFATEntryEvent::Kind::kLabel;
      for (size_t i = 0; i < event.labelCount; ++i) {
        event.label.push_back(static_cast<char16_t>(ReadLE16(entry, kLabelChars + 2 * i).value_or(0)));
      }
      break;
    }
    default:
      // Other primary entries in use report nothing, though they have closed any open set.
      break;
  }
  return event;
}

}  // namespace velmora
