// exFAT directory entries and the entry sets they form. A directory is a list of 32-byte
// entries; byte 0 is the entry type, whose bit 0x80 is the in-use bit (clear once the entry
// was deleted) and whose bit 0x40 marks a secondary entry. A file is one entry set: a file
// entry (0x85) with the set's secondary count, checksum, attributes and times; then a stream
// entry (0xC0) with the name length, first cluster, sizes and the no-FAT-chain flag; then
// name entries (0xC1) of 15 UTF-16 characters each. Deleting a file only clears the in-use
// bits, so a deleted set keeps its whole name, its first cluster and its size.
// docs/formats/exfat.md has the offsets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "filetree/file_flags.h"
#include "storage/devices/byte_reader.h"

namespace velmora {

inline constexpr size_t EXFAT_ENTRY_SIZE = 32;
// A name holds at most 255 characters (17 name entries of 15).
inline constexpr size_t EXFAT_NAME_MAX = 255;

inline constexpr uint8_t EXFAT_IN_USE = 0x80;
inline constexpr uint8_t EXFAT_TYPE_END = 0x00;
inline constexpr uint8_t EXFAT_TYPE_BITMAP = 0x81;
inline constexpr uint8_t EXFAT_TYPE_UPCASE = 0x82;
inline constexpr uint8_t EXFAT_TYPE_LABEL = 0x83;
inline constexpr uint8_t EXFAT_TYPE_FILE = 0x85;
inline constexpr uint8_t EXFAT_TYPE_STREAM = 0xC0;
inline constexpr uint8_t EXFAT_TYPE_NAME = 0xC1;

// The stream entry's secondary flag: the file's clusters are contiguous and the FAT holds
// no chain for them.
inline constexpr uint8_t EXFAT_FLAG_NO_FAT_CHAIN = 0x02;

// One timestamp of a file entry: DOS date and time, the 10-ms increment (0 to 199) and the
// UTC offset byte (bit 0x80: valid; bits 0-6: signed quarter hours east of UTC).
struct ExFATTimestamp {
  uint32_t dosDateTime = 0;  // time in the low 16 bits, date in the high 16 bits
  uint8_t tenMs = 0;
  uint8_t utcOffset = 0;
};

// A timestamp as UTC FileTime: with a valid offset the local time minus the offset, else
// the local time unshifted (as FAT times are read). 0 when the date or time names no real
// moment.
FileTime ExFATTimestampToFileTime(const ExFATTimestamp& stamp);

// One complete entry set.
struct ExFATEntrySet {
  std::u16string name;
  uint16_t attributes = 0;
  ExFATTimestamp created;
  ExFATTimestamp modified;
  ExFATTimestamp accessed;
  uint32_t firstCluster = 0;
  uint64_t dataLength = 0;
  uint64_t validDataLength = 0;
  bool noFatChain = false;
  bool deleted = false;
  // Whether the set checksum of the file entry matches the set's bytes (taken with every
  // in-use bit set, so that a deleted set is checked as it was written).
  bool checksumMatches = false;
  uint16_t nameHash = 0;
  uint8_t nameLength = 0;  // from the stream entry; the name may be shorter when damaged

  bool IsDirectory() const { return (attributes & ATTR_DIRECTORY) != 0; }
};

// The set checksum over `entries` (whole entries), skipping bytes 2 and 3 of the first; every
// entry's type is taken with the in-use bit set.
uint16_t ExFATEntrySetChecksum(ByteSpan entries);

// What one entry gave the parser.
struct ExFATEntryEvent {
  enum class Kind {
    kNothing,   // the entry belongs to an open set, or is ignored
    kSet,       // `set` is complete
    kBitmap,    // an allocation-bitmap entry: `cluster`, `length`
    kUpcase,    // an up-case table entry: `cluster`, `length`, `checksum`
    kLabel,     // a volume label entry: `label`, `labelCount`
    kBadEntry,  // a root entry whose fields make the directory unreadable (see Feed)
  };
  Kind kind = Kind::kNothing;
  ExFATEntrySet set;
  uint32_t cluster = 0;
  uint64_t length = 0;
  uint32_t checksum = 0;
  uint8_t labelCount = 0;
  std::u16string label;
};

// Takes a directory's entries one by one and assembles the sets. Inside a deleted directory
// every entry counts as deleted, whatever its in-use bit says.
class ExFATEntrySetParser {
 public:
  explicit ExFATEntrySetParser(bool insideDeletedDirectory = false)
      : insideDeleted_(insideDeletedDirectory) {}

  // Feeds one entry (at least 32 bytes; a shorter span is ignored).
  // - A file entry opens a set (an open set is discarded and the new entry with it, since two
  //   file entries in a row mean the first set was cut off); fewer than 2 secondaries discard.
  // - The stream entry must come first after it; name entries fill the name; other secondary
  //   entries (vendor extensions) belong to the set and only count; the last one completes it.
  // - A type 0 entry or any other primary entry in use discards an open set.
  // - In-use bitmap, up-case and label entries are reported; kBadEntry when the label's count
  //   is above 15.
  ExFATEntryEvent Feed(ByteSpan entry);
  // The end of the directory discards a set still open.
  void End() { Discard(); }

 private:
  void Discard();

  bool insideDeleted_;
  int remaining_ = 0;  // secondary entries still expected; 0 = no set open
  bool sawStream_ = false;
  bool nameEnded_ = false;
  ExFATEntrySet open_;
  std::basic_string<uint8_t> bytes_;  // the open set's entries, for its checksum
  uint16_t storedChecksum_ = 0;
};

}  // namespace velmora
