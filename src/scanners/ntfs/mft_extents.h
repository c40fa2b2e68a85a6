// The runs of the MFT itself, read from record 0 ("$MFT") and, when the MFT is so
// fragmented that record 0 has an attribute list, from its extension records.
#pragma once

#include <cstdint>

#include "scanners/ntfs/ntfs_data_run_lists.h"
#include "storage/devices/byte_reader.h"
#include "storage/devices/storage_dev.h"

namespace velmora {

// Reads the MFT's runs for the volume whose boot sector (`bootSector`, already recognised)
// lies at `partitionStart`. Tries $MFT first and $MFTMirr when that fails. Runs that pass
// the volume's cluster count fail the attempt.
bool ReadMftExtents(IStorageDev& device, int64_t partitionStart, ByteSpan bootSector,
                    CNoneResidentNTFSDataRunList& extents);

}  // namespace velmora
