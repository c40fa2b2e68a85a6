// The file-system probe steps the partition-table analysis runs, in order: NTFS, FAT, exFAT,
// BitLocker. The first step that recognises a volume wins.
#pragma once

#include <vector>

#include "storage/tables/file_system_probe.h"

namespace velmora {

std::vector<FileSystemProbeStep> MakeFileSystemProbeSteps();

// The FAT step: four sectors at `start`, the first of which must be a FAT boot sector.
bool ProbeFATFileSystem(IStorageDev& device, int64_t start, FileSystemProbe& probe);

// The NTFS step: one sector at `start` that is an NTFS boot sector; total sectors and
// sectors per cluster from it, the label from the $Volume record.
bool ProbeNTFSFileSystem(IStorageDev& device, int64_t start, FileSystemProbe& probe);

// The exFAT step: mounts the exFAT reader on a view that starts at `start`; type 8, the
// volume length in 512-byte sectors and the label from the mounted volume.
bool ProbeExFATFileSystem(IStorageDev& device, int64_t start, FileSystemProbe& probe);

}  // namespace velmora
