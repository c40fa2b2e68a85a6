// An NTFS file record ("FILE"): its header, the update-sequence fixups that protect the
// last two bytes of each sector, and the validation every record passes before use.
// Offsets are those of docs/formats/ntfs.md.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "storage/devices/byte_reader.h"

namespace velmora {

inline constexpr uint16_t NTFS_RECORD_IN_USE = 0x0001;
inline constexpr uint16_t NTFS_RECORD_DIRECTORY = 0x0002;
// The low 48 bits of a file reference are the record number; the high 16 its sequence.
inline constexpr uint64_t NTFS_RECORD_NUMBER_MASK = 0x0000FFFFFFFFFFFFull;

// A read-only view of a record header; getters give 0 on a short buffer.
class NtfsRecordHeader {
 public:
  explicit NtfsRecordHeader(ByteSpan record) : data_(record) {}

  bool HasSignature() const;
  uint16_t UpdateSequenceOffset() const { return ReadLE16(data_, 4).value_or(0); }
  // Entries of the update-sequence array, the sequence number included.
  uint16_t UpdateSequenceCount() const { return ReadLE16(data_, 6).value_or(0); }
  uint16_t FirstAttributeOffset() const { return ReadLE16(data_, 20).value_or(0); }
  uint16_t Flags() const { return ReadLE16(data_, 22).value_or(0); }
  bool IsInUse() const { return (Flags() & NTFS_RECORD_IN_USE) != 0; }
  bool IsDirectory() const { return (Flags() & NTFS_RECORD_DIRECTORY) != 0; }
  uint32_t BytesInUse() const { return ReadLE32(data_, 24).value_or(0); }
  uint32_t BytesAllocated() const { return ReadLE32(data_, 28).value_or(0); }
  uint64_t BaseReference() const { return ReadLE64(data_, 32).value_or(0); }
  // A non-zero base reference marks an extension record of another file.
  bool IsExtension() const { return BaseReference() != 0; }
  // Stored only by NTFS 3.1 records, whose update sequence starts at 48 or later.
  std::optional<uint32_t> RecordNumber() const;

 private:
  ByteSpan data_;
};

// Replaces the last two bytes of each sector 0 .. count-2 by the saved entries, but only when
// every one of them holds the update sequence number. False (record untouched) when they do
// not all match or the array does not fit: such a record is used as read.
bool ApplyFixups(std::span<uint8_t> record);

// Puts the update sequence number back into the sector tails (the inverse of ApplyFixups).
void UndoFixups(std::span<uint8_t> record);

// The structural test of a record of `record.size()` bytes: signature, update-sequence
// array, and every attribute up to the end marker (lengths inside the record, resident values
// inside their attribute, mapping pairs well formed and terminated inside a data attribute,
// file names inside their attribute and free of the characters Windows forbids). The test
// applies the fixups tentatively and leaves the buffer as it found it.
bool ValidateFileRecord(std::span<uint8_t> record);

// Validates, then applies the fixups: the way a record is read for use. A record whose
// sector tails are torn stays as read.
bool PrepareFileRecord(std::span<uint8_t> record);

}  // namespace velmora
