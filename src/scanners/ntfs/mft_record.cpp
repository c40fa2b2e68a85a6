/*
 * Decides whether a buffer holds a structurally usable NTFS file record, and swaps its sector
 * tails between their stored and real bytes. Validation tests the header, applies the fixups for
 * the moment so that attributes crossing a sector end read correctly, walks the attributes and
 * puts the tails back. Preparing a record runs that validation and then applies the fixups to
 * stay. All of this happens in the caller's buffer, which must therefore be writable and not
 * shared meanwhile.
 */
#include "scanners/ntfs/mft_record.h"

#include "scanners/ntfs/mapping_pairs.h"
#include "scanners/ntfs/ntfs_attribute.h"
#include "scanners/ntfs/ntfs_file_name.h"

namespace velmora {
namespace {

constexpr size_t kSectorBytes = 512;
constexpr uint16_t kMaxUpdateSequenceCount = 16;
constexpr uint16_t kMinUpdateSequenceOffset = 42;
constexpr uint16_t kMaxUpdateSequenceOffset = 256;
constexpr uint16_t kRecordNumberHeaderOffset = 48;

// The array covers sectors 0 .. count-2; nullopt when the header or the array does not fit.
std::optional<size_t> FixedSectorCount(ByteSpan record) {
  const NtfsRecordHeader header(record);
  const size_t count = header.UpdateSequenceCount();
  // A count of 0 or 1 covers no sector. That gives 0, not nullopt, so such a record can still pass
  // the header test although ApplyFixups returns false for it.
  if (count < 2) return 0;
  const size_t sectors = count - 1;
  if (sectors > record.size() / kSectorBytes) return std::nullopt;
  if (!InBounds(record.size(), header.UpdateSequenceOffset(), count * 2)) return std::nullopt;
  return sectors;
}

bool HeaderIsSound(ByteSpan record) {
  const NtfsRecordHeader header(record);
  if (!header.HasSignature()) return false;
  const uint16_t count = header.UpdateSequenceCount();
  const uint16_t offset = header.UpdateSequenceOffset();
  // With both limits the array ends at byte 256 + 16 x 2 = 288 at the latest, before the first
  // sector tail at 510, so swapping tails cannot overwrite the array.
  if (count > kMaxUpdateSequenceCount) return false;
  if (offset < kMinUpdateSequenceOffset || offset > kMaxUpdateSequenceOffset) return false;
  return FixedSectorCount(record).has_value();
}

bool ResidentAttributeIsSound(const NtfsAttribute& a) {
  const auto length = a.ValueLength();
  const auto offset = a.ValueOffset();
  // The sum is taken in 64 bits: offset 24 plus length 0xFFFFFFFF would wrap to 23 in 32 bits and
  // pass.
  return length && offset && uint64_t{*offset} + *length <= a.Length();
}

bool NonResidentAttributeIsSound(const NtfsAttribute& a) {
  const auto offset = a.MappingPairsOffset();
  if (!offset || *offset > a.Length()) return false;
  if (a.Type() != NTFS_ATTR_DATA) return true;
  const auto pairs = a.MappingPairs();
  return pairs && MappingPairsAreWellFormed(*pairs);
}

bool AttributeIsSound(const NtfsAttribute& a) {
  const bool shapeOk = a.IsNonResident() ? NonResidentAttributeIsSound(a) : ResidentAttributeIsSound(a);
  if (!shapeOk) return false;
  if (a.Type() == NTFS_ATTR_FILE_NAME && !a.IsNonResident()) {
    const auto value = a.FixedOffsetValue();
    if (!value) return false;
    // Names are data: a POSIX name (ntfs-3g writes them) may hold any character but NUL
    // and "/", and one flipped bit can still give a "/". Only the value's shape counts.
    return ParseFileName(*value).has_value();
  }
  return true;
}

bool AttributesAreSound(ByteSpan record) {
  const NtfsRecordHeader header(record);
  bool sound = true;
  const bool walked = ForEachAttribute(record, header.FirstAttributeOffset(), [&](const NtfsAttribute& a) {
    sound = AttributeIsSound(a);
    return sound;
  });
  // Both results count: a walk that the visitor stopped at an unsound attribute still returns
  // true.
  return walked && sound;
}

}  // namespace

bool NtfsRecordHeader::HasSignature() const {
  static constexpr uint8_t kSignature[] = {'F', 'I', 'L', 'E'};
  return BytesEqual(data_, 0, kSignature);
}

std::optional<uint32_t> NtfsRecordHeader::RecordNumber() const {
  // An array starting earlier, such as at 42, overlaps bytes 44 to 47, which then hold
  // update-sequence entries.
  if (UpdateSequenceOffset() < kRecordNumberHeaderOffset) return std::nullopt;
  return ReadLE32(data_, 44);
}

bool ApplyFixups(std::span<uint8_t> record) {
  const auto sectors = FixedSectorCount(record);
  if (!sectors || *sectors == 0) return false;
  const size_t array = NtfsRecordHeader(record).UpdateSequenceOffset();
  // All tails are compared before any is written, so a mismatch in a later sector leaves the
  // record untouched.
  for (size_t i = 0; i < *sectors; ++i) {
    const size_t tail = (i + 1) * kSectorBytes - 2;
    if (record[tail] != record[array] || record[tail + 1] != record[array + 1]) return false;
  }
  for (size_t i = 0; i < *sectors; ++i) {
    const size_t tail = (i + 1) * kSectorBytes - 2;
    const size_t saved = array + 2 * (i + 1);
    record[tail] = record[saved];
    record[tail + 1] = record[saved + 1];
  }
  return true;
}

// Call only after ApplyFixups returned true: the tails are not checked here, and on a torn record
// their bytes would be lost.
void UndoFixups(std::span<uint8_t> record) {
  const auto sectors = FixedSectorCount(record);
  if (!sectors) return;
  const size_t array = NtfsRecordHeader(record).UpdateSequenceOffset();
  for (size_t i = 0; i < *sectors; ++i) {
    const size_t tail = (i + 1) * kSectorBytes - 2;
    record[tail] = record[array];
    record[tail + 1] = record[array + 1];
  }
}

bool ValidateFileRecord(std::span<uint8_t> record) {
  if (!HeaderIsSound(record)) return false;
  const bool fixed = ApplyFixups(record);
  const bool sound = AttributesAreSound(record);
  if (fixed) UndoFixups(record);
  return sound;
}

bool PrepareFileRecord(std::span<uint8_t> record) {
  if (!ValidateFileRecord(record)) return false;
  ApplyFixups(record);
  return true;
}

}  // namespace velmora
