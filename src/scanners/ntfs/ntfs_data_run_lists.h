// The extent lists of NTFS files: clusters of a non-resident data attribute, or, for data
// held inside the file record, one entry naming the record's sector.
#pragma once

#include <cstdint>
#include <limits>

#include "filetree/data_run_list.h"
#include "storage/devices/byte_reader.h"

namespace velmora {

// The runs of all non-resident pieces of a file's unnamed data, merged in VCN order.
class CNoneResidentNTFSDataRunList : public IDataRunList {
 public:
  // Appends the runs of one piece's mapping pairs; false (nothing added) when they are
  // damaged, see DecodeMappingPairs.
  bool AddMappingPairs(ByteSpan bytes, int64_t clusterLimit = std::numeric_limits<int64_t>::max());
  // Clusters of all runs, sparse runs included.
  int64_t TotalClusters() const;
};

// Data inside the file record: one entry { record sector, 1 } that is no cluster run, and the
// byte offset of the value inside the record.
class CResidentNTFSDataRunList : public IDataRunList {
 public:
  CResidentNTFSDataRunList(uint64_t recordSector, int32_t valueOffset);
  bool IsResident() const override { return true; }
  int32_t GetResidentOffset() const override { return valueOffset_; }

 private:
  int32_t valueOffset_;
};

}  // namespace velmora
