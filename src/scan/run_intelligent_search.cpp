/*
 * Takes one scan from set-up to ranked list: a temporary driver feeds the controllers, and their
 * candidates are collected only after its worker has ended.
 */
#include "scan/run_intelligent_search.h"

#include <algorithm>

#include "scan/intelligent_search_controller.h"
#include "scan/partition_ranking.h"
#include "storage/devices/storage_dev.h"

namespace velmora {

bool RunIntelligentSearch(IStorageDev* device, const std::vector<IFileSystemSearchController*>& controllers,
                          SearchedPartitionList* found, IIntelligentSearchCallback* callback, bool parallel) {
  if (found == nullptr) return false;
  CIntelligentSearchController search;
  for (auto* controller : controllers) search.AddController(controller);
  search.SetDevice(device);
  search.SetParallel(parallel);
  if (!search.Run(callback)) return false;
  for (auto* controller : controllers) {
    if (controller != nullptr) controller->GetFoundPartitions(*found);
  }
  // Scores are relative to the strongest evidence in the whole list, so every controller must have
  // added its candidates first.
  NormalizeScores(*found);
  SortByScore(*found);
  // A negative count cast to unsigned would pass for a huge device; it becomes 0.
  const int64_t sectors = device ? device->GetSectorCount() : 0;
  SelectPartitions(*found, static_cast<uint64_t>(std::max<int64_t>(0, sectors)));
  return true;
}

}  // namespace velmora
