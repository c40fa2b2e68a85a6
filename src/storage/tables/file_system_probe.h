// What a file-system probe learns about the volume whose boot sector lies at a given sector,
// and the form of one probe step. The steps for the file systems the scanners read are made
// above this layer and handed to the partition-table analysis, so storage needs no scanner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "storage/devices/storage_dev.h"
#include "storage/tables/file_system_type.h"

namespace velmora {

inline constexpr size_t PROBE_LABEL_MAX = 128;

struct FileSystemProbe {
  int32_t fileSystemType = FS_UNKNOWN;
  int64_t totalSectors = 0;       // 0 when unknown
  uint8_t sectorsPerCluster = 0;  // set by the NTFS probe only
  std::u16string volumeLabel;     // at most PROBE_LABEL_MAX characters
};

// A step returns true and fills `probe` when its file system's boot sector is at `start` of
// `device`. A step must leave `probe` alone when it returns false.
struct FileSystemProbeStep {
  const char* name;
  std::function<bool(IStorageDev& device, int64_t start, FileSystemProbe& probe)> probe;
};

}  // namespace velmora
