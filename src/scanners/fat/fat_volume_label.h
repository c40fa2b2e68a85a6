// The volume label of a FAT volume: the label entry of its root directory (the copy in the
// boot sector is often stale: many tools rename a volume by its root entry only).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "scan/scan_options.h"
#include "scanners/fat/fat_boot_sector.h"
#include "storage/devices/storage_dev.h"

namespace velmora {

// Reads the root directory one cluster at a time (FAT32: along the root chain, reading the
// FAT a cluster-sized piece at a time) up to the first entry that fails the lenient validity
// test; the first live entry with attribute 0x08 gives the label. Nullopt when there is none
// or a read fails first. The entry test checks dates and times as `options` say; a volume
// listed before any scan is read with the defaults.
std::optional<std::u16string> ReadFATVolumeLabel(IStorageDev& device, int64_t partitionStart,
                                                 const FATBootSector& boot,
                                                 const ScanOptions& options = ScanOptions{});

}  // namespace velmora
