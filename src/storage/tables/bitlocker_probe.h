// The BitLocker probe step: an encrypted volume's first sector carries "-FVE-FS-" at offset 3,
// followed by a zero byte; volumes encrypted in the older way carry "MSWIN4.1" there (a FAT
// boot sector with that OEM name reaches this test only after the FAT probe refused it).
#pragma once

#include <cstdint>

#include "storage/devices/byte_reader.h"
#include "storage/tables/file_system_probe.h"

namespace velmora {

// Whether a sector holds a BitLocker signature.
bool IsBitLockerBootSector(ByteSpan sector);

// Reads one sector at `start`; type 9, total sectors 0, no label.
bool ProbeBitLocker(IStorageDev& device, int64_t start, FileSystemProbe& probe);

FileSystemProbeStep MakeBitLockerProbeStep();

}  // namespace velmora
