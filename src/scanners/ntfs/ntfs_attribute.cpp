/*
 * Walks the chain of attributes in a record by their length fields and hands out views limited to
 * one attribute each. Both find functions run on that walk and count matches of a type, one within
 * a single record and the other across a base record and its extensions. They ignore whether the
 * walk ended on a broken length, so attributes ahead of the damage are still found.
 */
#include "scanners/ntfs/ntfs_attribute.h"

#include "scanners/ntfs/mft_record.h"

namespace velmora {
namespace {

constexpr size_t kMinAttributeLength = 16;
// The end marker is a 4-byte type followed by padding: an attribute cannot start in the
// last 8 bytes of a record (1016 in a 1024-byte record).
constexpr size_t kRecordTail = 8;

}  // namespace

// The value is cut from this attribute's bytes, not from the record, so its offset counts from the
// attribute's start.
std::optional<ByteSpan> NtfsAttribute::ResidentValue() const {
  const auto length = ValueLength();
  const auto offset = ValueOffset();
  if (!length || !offset) return std::nullopt;
  return SubSpan(bytes_, *offset, *length);
}

// The span runs to the end of the attribute and may include bytes after the list's terminator; a
// decoder has to stop at the zero header. An offset equal to the size gives an empty span.
std::optional<ByteSpan> NtfsAttribute::MappingPairs() const {
  const auto offset = MappingPairsOffset();
  if (!offset || *offset > bytes_.size()) return std::nullopt;
  return bytes_.subspan(*offset);
}

// Returns false only for a length that breaks the chain. The end marker, a zero length, the end of
// the record and a visitor that stops early all return true.
bool ForEachAttribute(ByteSpan record, size_t firstOffset,
                      const std::function<bool(const NtfsAttribute&)>& visit) {
  size_t offset = firstOffset;
  // The size test comes first because the subtraction would wrap around on a record shorter than 8
  // bytes.
  while (record.size() >= kRecordTail && offset < record.size() - kRecordTail) {
    const auto type = ReadLE32(record, offset);
    if (!type || *type == NTFS_ATTR_END) return true;
    const size_t left = record.size() - offset;
    const auto length = ReadLE32(record, offset + 4);
    if (left <= kMinAttributeLength - 1 || !length || *length > left) return false;
    // Going on with a zero length would visit the same offset forever, so it ends the walk.
    if (*length == 0) return true;
    if (*length < kMinAttributeLength) return false;
    if (!visit(NtfsAttribute(record.subspan(offset, *length), offset))) return true;
    // The step is at least 16 bytes and stays within the record: an attribute at 56 with length 96
    // leads to offset 152.
    offset += *length;
  }
  return true;
}

std::optional<NtfsAttribute> FindAttributeInRecord(ByteSpan record, uint32_t type, int index) {
  const NtfsRecordHeader header(record);
  std::optional<NtfsAttribute> found;
  int seen = 0;
  ForEachAttribute(record, header.FirstAttributeOffset(), [&](const NtfsAttribute& a) {
    if (a.Type() != type) return true;
    // `seen` counts matches of this type alone, so index 1 is the second such attribute wherever
    // it lies.
    if (seen++ == index) {
      found = a;
      return false;
    }
    return true;
  });
  return found;
}

std::optional<FoundAttribute> FindAttribute(const NtfsFileRecordSet& records, uint32_t type, int index) {
  if (index < 0) return std::nullopt;
  // The lambda counts `index` down by reference, so numbering continues from record to record.
  // With index 2, one match in the base record and two in the first extension, the result is the
  // extension's second match.
  auto searchIn = [&](ByteSpan record, uint64_t sector) -> std::optional<FoundAttribute> {
    const NtfsRecordHeader header(record);
    std::optional<FoundAttribute> found;
    ForEachAttribute(record, header.FirstAttributeOffset(), [&](const NtfsAttribute& a) {
      if (a.Type() != type) return true;
      if (index-- == 0) {
        found = FoundAttribute{a, a.OffsetInRecord(), sector};
        return false;
      }
      return true;
    });
    return found;
  };
  if (auto found = searchIn(records.Base(), records.BaseSector())) return found;
  for (const auto& extension : records.Extensions()) {
    if (auto found = searchIn(extension.bytes, extension.sector)) return found;
  }
  return std::nullopt;
}

}  // namespace velmora
