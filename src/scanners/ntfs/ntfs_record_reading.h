// Turns one file record, as read from the MFT or found by the full scan, into the
// information the tree rebuild works on.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "scanners/ntfs/mft_layout.h"
#include "scanners/ntfs/ntfs_record_info.h"
#include "storage/devices/storage_dev.h"

namespace velmora {

struct NtfsRecordSource {
  IStorageDev* device = nullptr;  // for the extension records an attribute list names
  MftLayout layout;               // runs may be null: extension records are then not read
  int64_t clusterLimit = INT64_MAX;
};

// Null for a metafile, a record that fails validation, an extension record or one without a
// usable file name. The record is prepared in place (fixups applied). `recordNumber` is the
// record's place in the MFT when known, else -1 (the header's own number is used then).
std::unique_ptr<NtfsRecordInfo> ReadRecordInfo(std::span<uint8_t> record, uint64_t sector,
                                               int64_t recordNumber, const NtfsRecordSource& source);

// The same for every hard link of the record: one information record per link, each with
// the link's own name and parent, appended to `out`; returns how many were appended (0 for
// a record that ReadRecordInfo gives no information for). A folder gives one.
size_t ReadRecordInfos(std::span<uint8_t> record, uint64_t sector, int64_t recordNumber,
                       const NtfsRecordSource& source, NtfsRecordList& out);

}  // namespace velmora
