// The $ATTRIBUTE_LIST (0x20) of a file whose attributes do not fit in its base record: one
// entry per attribute, naming the record that holds it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "scanners/ntfs/mft_layout.h"
#include "scanners/ntfs/ntfs_attribute.h"
#include "scanners/ntfs/ntfs_file_properties.h"
#include "storage/devices/storage_dev.h"

namespace velmora {

struct AttributeListEntry {
  uint32_t type = 0;
  uint64_t startVcn = 0;
  int64_t recordNumber = 0;  // low 48 bits of the reference
};

// The entries of a list value, up to the first that is damaged or does not fit.
std::vector<AttributeListEntry> ParseAttributeList(ByteSpan value);

// The list value of a base record: resident, or read through its runs (at most 256 KiB).
// Nullopt when the record has no list or it cannot be read.
std::optional<std::vector<uint8_t>> ReadAttributeListValue(ByteSpan baseRecord, IStorageDev& device,
                                                           const MftLayout& layout);

// Reads the extension records the base record's list names, once each, in list order, and
// adds them to `records`. Entries naming the base record itself, or records that cannot be
// mapped through the MFT's runs, read or validated, or whose base reference is not
// `baseRecordNumber` (when known, >= 0), are dropped. Extension records are never followed
// further, so a list that names itself or loops cannot recurse.
std::vector<NtfsExtensionRecord> LoadExtensionRecords(NtfsFileRecordSet& records, int64_t baseRecordNumber,
                                                      IStorageDev& device, const MftLayout& layout);

}  // namespace velmora
