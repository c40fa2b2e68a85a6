// Finding the FATs of a volume that is known only by its data area (its boot sectors are
// gone). The two FATs lie back to back in front of the data area (FAT12/16 keep their root
// directory between them and the data), and each begins with the media entry and the
// end-of-chain entry that every formatter writes, so the pair is found by reading backwards
// from the data area for two such sectors one FAT length apart that end where the data (or
// the root directory) begins.
#pragma once

#include <cstdint>
#include <optional>

#include "storage/devices/storage_dev.h"
#include "storage/tables/file_system_type.h"

namespace velmora {

struct LocatedFATs {
  int64_t firstFATSector = 0;
  uint32_t sectorsPerFAT = 0;
};

// The FATs of a `type` volume whose data area begins at `firstDataSector`, each at most
// `maxSectorsPerFAT` long. Nullopt when no such pair is found (a reformat zeroed them, the
// area cannot be read, or the volume keeps one FAT only).
std::optional<LocatedFATs> LocateFATsBeforeData(IStorageDev* device, FileSystemType type,
                                                int64_t firstDataSector, int64_t maxSectorsPerFAT);

}  // namespace velmora
