// NTFS attribute headers, the walk over the attributes of one file record, and the search
// for an attribute through a base record and the extension records its attribute list
// names. Offsets are those of docs/formats/ntfs.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "storage/devices/byte_reader.h"

namespace velmora {

inline constexpr uint32_t NTFS_ATTR_STANDARD_INFORMATION = 0x10;
inline constexpr uint32_t NTFS_ATTR_ATTRIBUTE_LIST = 0x20;
inline constexpr uint32_t NTFS_ATTR_FILE_NAME = 0x30;
inline constexpr uint32_t NTFS_ATTR_VOLUME_NAME = 0x60;
inline constexpr uint32_t NTFS_ATTR_DATA = 0x80;
inline constexpr uint32_t NTFS_ATTR_LOGGED_UTILITY_STREAM = 0x100;
inline constexpr uint32_t NTFS_ATTR_END = 0xFFFFFFFF;

inline constexpr uint16_t NTFS_ATTR_FLAG_COMPRESSED = 0x0001;
inline constexpr uint16_t NTFS_ATTR_FLAG_ENCRYPTED = 0x4000;
inline constexpr uint16_t NTFS_ATTR_FLAG_SPARSE = 0x8000;

// The values of resident $STANDARD_INFORMATION and file-name attributes are taken at this
// offset of the attribute, whatever value offset the header stores.
inline constexpr size_t NTFS_FIXED_VALUE_OFFSET = 24;

// One attribute inside its record. `bytes` is exactly the attribute (its stored length), so
// nothing read through the view can pass the attribute's end.
class NtfsAttribute {
 public:
  NtfsAttribute(ByteSpan bytes, size_t offsetInRecord) : bytes_(bytes), offset_(offsetInRecord) {}

  uint32_t Type() const { return ReadLE32(bytes_, 0).value_or(NTFS_ATTR_END); }
  uint32_t Length() const { return static_cast<uint32_t>(bytes_.size()); }
  bool IsNonResident() const { return ReadU8(bytes_, 8).value_or(0) != 0; }
  // Characters of the attribute's own name; non-zero means a named stream.
  uint8_t NameLength() const { return ReadU8(bytes_, 9).value_or(0); }
  uint16_t Flags() const { return ReadLE16(bytes_, 12).value_or(0); }
  size_t OffsetInRecord() const { return offset_; }
  ByteSpan Bytes() const { return bytes_; }

  // Resident form: the value as the header places it; nullopt when it passes the end.
  std::optional<uint32_t> ValueLength() const { return ReadLE32(bytes_, 16); }
  std::optional<uint16_t> ValueOffset() const { return ReadLE16(bytes_, 20); }
  std::optional<ByteSpan> ResidentValue() const;
  // The value at offset 24 (file names, standard information), up to the attribute's end.
  std::optional<ByteSpan> FixedOffsetValue() const {
    return SubSpan(bytes_, NTFS_FIXED_VALUE_OFFSET, bytes_.size() - NTFS_FIXED_VALUE_OFFSET);
  }

  // Non-resident form.
  std::optional<uint64_t> StartingVcn() const { return ReadLE64(bytes_, 16); }
  std::optional<uint16_t> MappingPairsOffset() const { return ReadLE16(bytes_, 32); }
  std::optional<uint64_t> RealSize() const { return ReadLE64(bytes_, 48); }
  // From the mapping-pairs offset to the attribute's end.
  std::optional<ByteSpan> MappingPairs() const;

 private:
  ByteSpan bytes_;
  size_t offset_;
};

// Calls `visit` for each attribute of the record from `firstOffset` until the end marker, an
// attribute of length 0, or one that does not fit (fewer than 16 bytes left, or a length
// past the record's end). `visit` returns false to stop. Returns false when the walk stopped
// at an attribute that does not fit.
bool ForEachAttribute(ByteSpan record, size_t firstOffset,
                      const std::function<bool(const NtfsAttribute&)>& visit);

// One record read from the device: its bytes (fixups applied) and the sector it starts at.
struct NtfsRecordImage {
  std::vector<uint8_t> bytes;
  uint64_t sector = 0;
  int64_t recordNumber = -1;
};

// A base record and the extension records its attribute list names, in list order. The
// base record is a view (it may live in a bulk-read buffer); extensions are owned.
class NtfsFileRecordSet {
 public:
  NtfsFileRecordSet(ByteSpan base, uint64_t baseSector) : base_(base), baseSector_(baseSector) {}

  ByteSpan Base() const { return base_; }
  uint64_t BaseSector() const { return baseSector_; }
  const std::vector<NtfsRecordImage>& Extensions() const { return extensions_; }
  void AddExtension(NtfsRecordImage record) { extensions_.push_back(std::move(record)); }

 private:
  ByteSpan base_;
  uint64_t baseSector_;
  std::vector<NtfsRecordImage> extensions_;
};

struct FoundAttribute {
  NtfsAttribute attribute;
  size_t recordOffset;    // offset of the attribute inside its record
  uint64_t recordSector;  // sector where that record starts
};

// The index-th attribute of `type`: first among the base record's attributes, then, with the
// remaining index, among those of the extension records.
std::optional<FoundAttribute> FindAttribute(const NtfsFileRecordSet& records, uint32_t type, int index);

// The same within one record.
std::optional<NtfsAttribute> FindAttributeInRecord(ByteSpan record, uint32_t type, int index);

}  // namespace velmora
