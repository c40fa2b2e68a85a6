// Where the records of an MFT lie: the MFT's runs, the cluster and record sizes and the
// volume's first sector turn a record number into an absolute sector.
#pragma once

#include <cstdint>
#include <optional>

#include "filetree/data_run_list.h"

namespace velmora {

struct MftLayout {
  int64_t partitionStart = 0;  // absolute sector of the volume's boot sector
  int32_t sectorsPerCluster = 0;
  int32_t recordSize = 1024;           // bytes
  const IDataRunList* runs = nullptr;  // the MFT's own data runs, in VCN order
};

// The absolute sector where the record starts; nullopt when it lies past the runs, in a
// sparse run, or the arithmetic would overflow.
std::optional<int64_t> MftRecordSector(const MftLayout& layout, int64_t recordNumber);

}  // namespace velmora
