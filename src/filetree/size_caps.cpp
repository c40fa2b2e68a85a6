#include "filetree/size_caps.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "filetree/data_run_list.h"
#include "filetree/stored_file_properties.h"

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
    int64_t bytes = 0;
    if (run.clusterCount <= 0) continue;
    if (__builtin_mul_overflow(run.clusterCount, clusterBytes, &bytes) ||
        __builtin_add_overflow(total, bytes, &total)) {
      return std::numeric_limits<int64_t>::max();
    }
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
    int64_t bytes = 0;
    if (!run.IsSparse() || run.clusterCount <= 0) continue;
    if (__builtin_mul_overflow(run.clusterCount, clusterBytes, &bytes) ||
        __builtin_add_overflow(total, bytes, &total)) {
      return std::numeric_limits<int64_t>::max();
    }
  }
  return total;
}

}  // namespace

uint64_t CapFileSizes(CFileNode* root, int64_t deviceSectors) {
  if (root == nullptr) return 0;
  uint64_t cut = 0;
  std::vector<CFileNode*> stack{root};
  while (!stack.empty()) {
    CFileNode* node = stack.back();
    stack.pop_back();
    for (CFileNode* child = node->firstChild; child != nullptr; child = child->nextSibling) {
      stack.push_back(child);
    }
    if (node->IsFolder()) continue;
    auto* properties = dynamic_cast<CStoredFileProperties*>(node->GetProperties());
    if (properties == nullptr || properties->GetSize() <= 0) continue;
    uint64_t volumeStart = 0;
    int32_t sectorsPerCluster = 0;
    if (!node->GetVolumeLocation(&volumeStart, &sectorsPerCluster)) continue;
    int64_t limit = std::numeric_limits<int64_t>::max();
    const int64_t capacity = ExtentCapacity(node, sectorsPerCluster);
    if (capacity >= 0) limit = capacity;
    if (deviceSectors > 0 && volumeStart < static_cast<uint64_t>(deviceSectors)) {
      // Real holes take no room on the device: a 5 GiB sparse file fits a 32 MiB volume.
      const int64_t room = deviceSectors - static_cast<int64_t>(volumeStart);
      int64_t roomBytes = 0;
      if (!__builtin_mul_overflow(room, kSectorBytes, &roomBytes) &&
          !__builtin_add_overflow(roomBytes, RealHoleBytes(node, sectorsPerCluster), &roomBytes))
        limit = std::min(limit, roomBytes);
    }
    if (properties->GetSize() > limit) {
      properties->SetSize(limit);
      ++cut;
    }
  }
  return cut;
}

}  // namespace velmora
