#include "filetree/size_caps.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "filetree/data_run_list.h"
#include "filetree/stored_file_properties.h"
#include "storage/devices/byte_reader.h"

namespace velmora {

namespace {

constexpr int64_t kSectorBytes = 512;

}  // namespace

int64_t ExtentCapacity(CFileNode* node, int32_t sectorsPerCluster) {
  IFileProperties* properties = node->GetProperties();
  IDataRunList* list = properties != nullptr ? properties->GetDataRunList() : nullptr;
  if (list == nullptr || list->IsResident() || sectorsPerCluster <= 0) return -1;
  const int64_t clusterBytes = static_cast<int64_t>(sectorsPerCluster) * kSectorBytes;
  int64_t total = 0;
  for (const DataRun& run : list->GetRuns()) {
    if (run.clusterCount <= 0) continue;
    const auto bytes = CheckedMul(run.clusterCount, clusterBytes);
    const auto sum = bytes ? CheckedAdd(total, *bytes) : std::nullopt;
    if (!sum) return std::numeric_limits<int64_t>::max();
    total = *sum;
  }
  return total;
}

namespace {

// The bytes of the sparse runs of a list whose holes are real; 0 for any other list.
int64_t RealHoleBytes(CFileNode* node, int32_t sectorsPerCluster) {
  IFileProperties* properties = node->GetProperties();
  IDataRunList* list = properties != nullptr ? properties->GetDataRunList() : nullptr;
  if (list == nullptr || !list->HolesAreReal() || sectorsPerCluster <= 0) return 0;
  const int64_t clusterBytes = static_cast<int64_t>(sectorsPerCluster) * kSectorBytes;
  int64_t total = 0;
  for (const DataRun& run : list->GetRuns()) {
    if (!run.IsSparse() || run.clusterCount <= 0) continue;
    const auto bytes = CheckedMul(run.clusterCount, clusterBytes);
    const auto sum = bytes ? CheckedAdd(total, *bytes) : std::nullopt;
    if (!sum) return std::numeric_limits<int64_t>::max();
    total = *sum;
  }
  return total;
}

// Cuts one file's size to what its extents hold, and to what the device holds from its
// volume's start (its real holes aside); counts a cut file in `cut`.
void CapFileSize(CFileNode* node, int64_t deviceSectors, uint64_t& cut) {
  if (node->IsFolder()) return;
  auto* properties = dynamic_cast<CStoredFileProperties*>(node->GetProperties());
  if (properties == nullptr || properties->GetSize() <= 0) return;
  uint64_t volumeStart = 0;
  int32_t sectorsPerCluster = 0;
  if (!node->GetVolumeLocation(&volumeStart, &sectorsPerCluster)) return;
  int64_t limit = std::numeric_limits<int64_t>::max();
  const int64_t capacity = ExtentCapacity(node, sectorsPerCluster);
  if (capacity >= 0) limit = capacity;
  if (deviceSectors > 0 && volumeStart < static_cast<uint64_t>(deviceSectors)) {
    // Real holes take no room on the device: a 5 GiB sparse file fits a 32 MiB volume.
    const int64_t room = deviceSectors - static_cast<int64_t>(volumeStart);
    const auto deviceBytes = CheckedMul(room, kSectorBytes);
    const auto roomBytes =
        deviceBytes ? CheckedAdd(*deviceBytes, RealHoleBytes(node, sectorsPerCluster)) : std::nullopt;
    if (roomBytes) limit = std::min(limit, *roomBytes);
  }
  if (properties->GetSize() > limit) {
    properties->SetSize(limit);
    ++cut;
  }
}

}  // namespace

uint64_t CapFileSizes(CFileNode* root, int64_t deviceSectors) {
  uint64_t cut = 0;
  ForEachNode(root, [&](CFileNode* node) { CapFileSize(node, deviceSectors, cut); });
  return cut;
}

}  // namespace velmora
