// The volume label: the $VOLUME_NAME (0x60) value of record 3, "$Volume".
#pragma once

#include <cstdint>
#include <string>

#include "storage/devices/storage_dev.h"

namespace velmora {

// Reads record 3 of the MFT that starts at `mftSector` (absolute). False, with `label`
// emptied, when the record cannot be read, is not "$Volume" or has no volume name.
bool ReadVolumeLabel(IStorageDev& device, int64_t mftSector, std::u16string& label,
                     int32_t recordSize = 1024);

}  // namespace velmora
