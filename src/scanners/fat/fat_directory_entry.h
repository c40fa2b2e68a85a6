// One 32-byte FAT directory entry: the 8.3 short entry and the long-name (VFAT) entry share
// the slot. Offsets are in docs/formats/fat.md. The view never reads outside its 32 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "filetree/file_flags.h"
#include "storage/devices/byte_reader.h"

namespace velmora {

struct ScanOptions;

inline constexpr size_t FAT_DIR_ENTRY_SIZE = 32;
inline constexpr uint8_t FAT_ATTR_LONG_NAME = 0x0F;
inline constexpr uint8_t FAT_DELETED_MARK = 0xE5;
// A valid long name has at most 255 characters; the buffer a damaged run of long-name
// entries may fill is bounded at 519 (40 entries of 13).
inline constexpr size_t FAT_LONG_NAME_MAX = 519;
inline constexpr size_t FAT_LONG_NAME_PIECE = 13;

// Case flags of a short entry (byte 12).
inline constexpr uint8_t FAT_CASE_LOWER_BASE = 0x08;
inline constexpr uint8_t FAT_CASE_LOWER_EXTENSION = 0x10;

// Which validity tests apply. The lenient form is the quick scan's; the strict form adds the
// size/cluster agreement test and is what the whole-device search classifies sectors with.
struct FATEntryChecks {
  bool strict = false;
  bool checkDates = true;
  bool checkTimes = true;
};

// The date and time switches from the scan options.
FATEntryChecks FATEntryChecksFromOptions(const ScanOptions& options, bool strict);

class FATDirEntry {
 public:
  // The entry at `offset` of `buffer`; nullopt when 32 bytes do not fit there.
  static std::optional<FATDirEntry> At(ByteSpan buffer, size_t offset);

  uint8_t FirstByte() const { return bytes_[0]; }
  uint8_t Attributes() const { return bytes_[11]; }
  bool IsLongName() const { return Attributes() == FAT_ATTR_LONG_NAME; }
  bool IsVolumeLabel() const { return Attributes() == 0x08; }
  bool IsDirectory() const { return (Attributes() & 0x10) != 0; }
  bool IsDeleted() const { return FirstByte() == FAT_DELETED_MARK; }
  // "." and "..": the name bytes and the directory attribute.
  bool IsDotEntry() const;
  bool IsDotDotEntry() const;
  bool IsAllZero() const;

  uint16_t HighCluster() const;
  // High word x 65536 + low word.
  uint32_t FirstCluster() const;
  uint32_t Size() const;
  uint16_t CreationTime() const;
  uint16_t CreationDate() const;
  uint16_t AccessDate() const;
  uint16_t ModificationTime() const;
  uint16_t ModificationDate() const;

  // The 11 name bytes (8 name, 3 extension).
  ByteSpan NameBytes() const { return bytes_.first(11); }
  // Byte 12: bit 0x08 shows the base name, bit 0x10 the extension in lower case.
  uint8_t CaseFlags() const { return bytes_[12]; }
  // "NAME.EXT" with trailing spaces cut, no dot without extension, a deleted entry's first
  // byte shown as '#', read in code page 437; base and extension in lower case as the case
  // flags say.
  std::u16string ShortName() const;
  // A volume label: the 11 bytes as one text, trailing spaces cut (a label may hold spaces
  // across the 8/3 boundary, "MY CARD 1").
  std::u16string LabelText() const;

  // Long-name entries: the 13 UTF-16 characters cut at the first NUL, the checksum of the
  // short name they belong to.
  std::u16string LongNamePiece() const;
  uint8_t LongNameChecksum() const { return bytes_[13]; }

 private:
  explicit FATDirEntry(ByteSpan bytes) : bytes_(bytes) {}
  uint16_t U16(size_t offset) const;

  ByteSpan bytes_;
};

// The checksum every long-name entry carries of its 11-byte short name.
uint8_t ShortNameChecksum(ByteSpan name11);

bool IsValidFATEntry(const FATDirEntry& entry, const FATEntryChecks& checks);

// A DOS date and time as a FileTime, read as local time with no zone shift (FAT keeps no
// zone). 0 when the date is 0 or either field does not name a real day or time.
FileTime FATDateTimeToFileTime(uint16_t date, uint16_t time);

// A name to show for `shortEntry` from the long-name entries at [lfnBegin, shortOffset) of
// `buffer`: the pieces in front of each other, last entry first. Only the long-name entries
// just before the short entry whose checksum matches its short name are taken (for a deleted
// entry, whose first name byte is lost, the match is tried over every first byte), so that
// the stale long name of a deleted file is never given to a newer short entry. Nullopt when
// no piece is usable, the name is empty, longer than FAT_LONG_NAME_MAX, or holds a character
// that no file name may hold.
std::optional<std::u16string> AssembleLongName(ByteSpan buffer, size_t lfnBegin, size_t shortOffset,
                                               const FATDirEntry& shortEntry);

// The name a node gets: the long name when AssembleLongName gives one, else ShortName().
std::u16string FATEntryDisplayName(ByteSpan buffer, std::optional<size_t> lfnBegin, size_t shortOffset,
                                   const FATDirEntry& shortEntry);

}  // namespace velmora
