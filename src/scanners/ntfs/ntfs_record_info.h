// One base file record read for the tree rebuild: where it lies, its number and its
// parent's, and the properties that a tree node takes over.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "scanners/ntfs/ntfs_file_properties.h"

namespace velmora {

struct NtfsRecordInfo {
  uint32_t isDirectory = 0;
  uint64_t recordSector = 0;
  int64_t parentRecord = -1;                        // -1: unknown
  std::unique_ptr<CNTFSFileProperties> properties;  // null once a node holds them
  int64_t recordNumber = -1;                        // -1: unknown
};

using NtfsRecordList = std::vector<std::unique_ptr<NtfsRecordInfo>>;

}  // namespace velmora
