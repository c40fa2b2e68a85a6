// The "Full scan" step of the scan-and-build flow: one pass over the device with the given
// controllers, then the candidates of all of them ranked and pre-selected.
#pragma once

#include <vector>

#include "scan/file_system_search_controller.h"
#include "scan/intelligent_search_callback.h"
#include "scan/searched_partition_info.h"

namespace velmora {

class IStorageDev;

// Runs the scan, appends every controller's candidates to *found, scores them, sorts the
// list by score (highest first) and selects a set that does not overlap. False when the
// scan could not be started; the list is then left as it was. `parallel` off runs every
// controller on one thread (the same results, for comparison and measurement).
bool RunIntelligentSearch(IStorageDev* device, const std::vector<IFileSystemSearchController*>& controllers,
                          SearchedPartitionList* found, IIntelligentSearchCallback* callback,
                          bool parallel = true);

}  // namespace velmora
