/*
 * Joins three file-system checkers to one search, runs it and returns what the callback gathered,
 * sorted by start. The search works on a thread of its own, which Run waits for: the hooks are
 * called on that thread while the caller is blocked, and the results can be read afterwards
 * without a lock.
 */
#include "partsearch/lost_partition_finder.h"

#include <algorithm>

#include "partsearch/lost_partition_search.h"
#include "partsearch/partition_exfat_search_controller.h"
#include "partsearch/partition_fat_search_controller.h"
#include "partsearch/partition_ntfs_search_controller.h"

namespace velmora {
namespace {

class CollectingCallback : public IPartitionSearchCallback {
 public:
  explicit CollectingCallback(const LostPartitionSearchHooks& hooks) : hooks_(hooks) {}
  void StepProgress() override {
    ++done_;
    if (hooks_.progress) hooks_.progress(done_, total_);
  }
  bool IsCancelled() override {
    // Once the hook has returned true the answer sticks and the hook is not asked again; the final
    // result reads the same flag.
    if (!cancelled_ && hooks_.cancelled && hooks_.cancelled()) cancelled_ = true;
    return cancelled_;
  }
  void SetProgressRange(int64_t, int64_t high) override { total_ = high; }
  void OnPartitionFound(LostPartitionRecord record) override { volumes.push_back(std::move(record)); }

  std::vector<LostPartitionRecord> volumes;
  bool cancelled_ = false;

 private:
  const LostPartitionSearchHooks& hooks_;
  int64_t done_ = 0;
  int64_t total_ = 0;
};

}  // namespace

LostPartitionSearchResult FindLostPartitions(IStorageDev* disk, int64_t heads, int64_t sectorsPerTrack,
                                             const LostPartitionSearchHooks& hooks) {
  LostPartitionSearchResult result;
  if (!disk) return result;
  // The search keeps plain pointers to the checkers, so they are declared before it and outlive
  // it.
  CPartitionFATSearchController fat;
  CPartitionNTFSSearchController ntfs;
  CPartitionExFATSearchController exfat;
  CLostPartitionSearch search;
  search.SetDevice(disk);
  search.AddChecker(&fat);
  search.AddChecker(&ntfs);
  search.AddChecker(&exfat);
  // Needs SetDevice first: the proposal rules are built with the device's sector count.
  search.CreateAlgorithms(heads, sectorsPerTrack);
  CollectingCallback callback(hooks);
  search.Run(&callback);
  result.volumes = std::move(callback.volumes);
  // A volume found through the backup before a proposal may start before one found earlier.
  std::stable_sort(result.volumes.begin(), result.volumes.end(),
                   [](const auto& a, const auto& b) { return a.startSector < b.startSector; });
  result.completed = !callback.cancelled_;
  return result;
}

}  // namespace velmora
