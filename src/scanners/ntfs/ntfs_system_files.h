// The NTFS system files (metafiles) by record number, and the filter that leaves them out
// of the file tree while the MFT is read in bulk.
#pragma once

#include <cstdint>
#include <string_view>

#include "storage/devices/byte_reader.h"

namespace velmora {

// "$UsnJrnl" lives below $Extend and has no fixed record number.
inline constexpr int32_t NTFS_NO_FIXED_RECORD = -2;

struct NtfsSystemFile {
  int32_t recordNumber;
  std::u16string_view name;
};

// 0 "$MFT" .. 11 "$Extend", 32 "$Quota", 33 "$ObjId", 34 "$Reparse", and "$UsnJrnl".
const NtfsSystemFile* NtfsSystemFiles(size_t* count);

// The system file's number for a name, or nullopt-like -1 when the name is none of them.
int32_t NtfsSystemFileNumber(std::u16string_view name);

// Whether a validated, fixed-up record is a metafile to leave out: at least 1024 bytes, a base
// record, named like a system file, and hidden and system in its standard information.
bool IsNtfsMetafileRecord(ByteSpan record);

}  // namespace velmora
