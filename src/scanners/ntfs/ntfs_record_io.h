// Reading single file records from a device.
#pragma once

#include <cstdint>
#include <optional>

#include "scanners/ntfs/ntfs_attribute.h"
#include "storage/devices/storage_dev.h"

namespace velmora {

// Reads `recordSize` bytes at `sector` and prepares the record (validation, fixups).
std::optional<NtfsRecordImage> ReadFileRecord(IStorageDev& device, int64_t sector, int32_t recordSize);

// Reads the record at `sector` again when its size is not known: up to 16 sectors (fewer
// near the device's end), sized by the header's allocated-bytes field when that is a
// plausible record size, else 1024 bytes.
std::optional<NtfsRecordImage> RereadFileRecord(IStorageDev& device, int64_t sector);

}  // namespace velmora
