#include "filetree/damaged_files.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "filetree/data_run_list.h"
#include "filetree/file_flags.h"
#include "storage/devices/byte_reader.h"

namespace velmora {

namespace {

// Whether a stored sector of the file, within its first `size` bytes, is unreadable or past
// the device's last sector. A compressed file's runs hold fewer bytes than its size says, so
// all of them count. `checkUnreadable` is false when the device found no unreadable sector.
bool TouchesUnreadable(CFileNode* node, IStorageDev* device, int64_t deviceSectors, bool checkUnreadable) {
  IFileProperties* properties = node->GetProperties();
  IDataRunList* list = properties->GetDataRunList();
  if (list == nullptr || list->IsResident() || properties->GetSize() <= 0) return false;
  uint64_t volumeStart = 0;
  int32_t sectorsPerCluster = 0;
  if (!node->GetVolumeLocation(&volumeStart, &sectorsPerCluster) || sectorsPerCluster <= 0 ||
      volumeStart > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    return false;
  }
  const bool compressed = (properties->GetAttributes() & ATTR_COMPRESSED) != 0;
  int64_t sectorsLeft = compressed ? std::numeric_limits<int64_t>::max()
                                   : (properties->GetSize() + SECTOR_SIZE - 1) / SECTOR_SIZE;
  for (const DataRun& run : list->GetRuns()) {
    if (sectorsLeft <= 0) break;
    const auto runSectors = CheckedMul(run.clusterCount, int64_t{sectorsPerCluster});
    if (run.clusterCount <= 0 || !runSectors) continue;
    const int64_t sectors = std::min(*runSectors, sectorsLeft);
    sectorsLeft -= sectors;
    if (run.IsSparse()) continue;
    const auto offset = CheckedMul(run.startCluster, int64_t{sectorsPerCluster});
    const auto start = offset ? CheckedAdd(static_cast<int64_t>(volumeStart), *offset) : std::nullopt;
    if (run.startCluster < 0 || !start) continue;
    const int64_t first = *start;
    if (first > deviceSectors - sectors) return true;  // missing from a source cut short
    if (checkUnreadable && device->CountUnreadable(first, sectors) > 0) return true;
  }
  return false;
}

}  // namespace

uint64_t MarkDamagedFiles(CFileNode* root, IStorageDev* device) {
  if (root == nullptr || device == nullptr) return 0;
  const int64_t sectors = device->GetSectorCount();
  if (sectors <= 0) return 0;
  const bool checkUnreadable = device->CountUnreadable(0, sectors) > 0;
  uint64_t damaged = 0;
  ForEachNode(root, [&](CFileNode* node) {
    if (node->IsFolder() || node->GetProperties() == nullptr) return;
    // A scanner marks a file whose structures say its data is not all there.
    if (node->damaged || TouchesUnreadable(node, device, sectors, checkUnreadable)) {
      node->damaged = true;
      ++damaged;
    }
  });
  return damaged;
}

}  // namespace velmora
