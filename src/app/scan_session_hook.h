// How the scan-and-build flow takes a saved scan instead of scanning, and hands a finished
// scan over to be saved. The flow calls Restore before the pass and, when that gives
// nothing, Save after it.
#pragma once

#include <vector>

#include "scan/searched_partition_info.h"

namespace velmora {

class CRawResultSet;
class IFileSystemSearchController;
class IStorageDev;
struct ScanAndBuildResult;

class IScanSessionHook {
 public:
  virtual ~IScanSessionHook() = default;
  // Puts a complete saved scan into the controllers, the candidate list and the carved-file
  // set, and its facts (statistics, time, sectors read) into `result`. False when there is
  // none to use (the flow then scans); everything it touched is then as it was.
  virtual bool Restore(IStorageDev* device, const std::vector<IFileSystemSearchController*>& controllers,
                       SearchedPartitionList* found, CRawResultSet* carved, ScanAndBuildResult* result) = 0;
  // Saves the scan that just ended (complete or stopped).
  virtual void Save(const std::vector<IFileSystemSearchController*>& controllers,
                    const SearchedPartitionList& found, const CRawResultSet& carved,
                    const ScanAndBuildResult& result) = 0;
};

}  // namespace velmora
