#include "app/drop_raw_copies.h"

#include <set>
#include <utility>
#include <vector>

#include "filetree/data_run_list.h"
#include "filetree/file_flags.h"
#include "filetree/file_node.h"
#include "filetree/file_properties.h"

namespace velmora {

namespace {

using FileKey = std::pair<uint64_t, int64_t>;  // first sector on the device, size in bytes

// The device sector where the file's data begins, or nothing for empty, sparse-first and
// resident files (none of which a carver can find).
bool FirstSector(CFileNode* node, IFileProperties* p, uint64_t* sector) {
  IDataRunList* runs = p->GetDataRunList();
  if (runs == nullptr || runs->IsResident() || runs->GetRunCount() == 0) return false;
  const DataRun& first = runs->GetRuns().front();
  if (first.IsSparse() || first.startCluster < 0) return false;
  uint64_t volumeStart = 0;
  int32_t perCluster = 0;
  if (!node->GetVolumeLocation(&volumeStart, &perCluster) || perCluster <= 0) return false;
  *sector = volumeStart + static_cast<uint64_t>(first.startCluster) * static_cast<uint64_t>(perCluster);
  return true;
}

bool IsRawFolder(CFileNode* node) {
  IFileProperties* p = node->GetProperties();
  return p != nullptr && (p->GetState() & FILE_STATE_RAW) != 0;
}

}  // namespace

int32_t DropRawCopiesOfDeletedFiles(CFileNode* volume) {
  if (volume == nullptr) return 0;
  std::set<FileKey> deleted;
  std::vector<CFileNode*> carved;
  // An explicit stack: trees may be deep. Each entry says whether it lies in a RAW branch.
  std::vector<std::pair<CFileNode*, bool>> stack{{volume, false}};
  while (!stack.empty()) {
    const auto [node, inRaw] = stack.back();
    stack.pop_back();
    for (CFileNode* child = node->firstChild; child != nullptr; child = child->nextSibling) {
      if (child->firstChild != nullptr || child->IsDirectory()) {
        stack.emplace_back(child, inRaw || IsRawFolder(child));
        continue;
      }
      IFileProperties* p = child->GetProperties();
      if (p == nullptr) continue;
      if (inRaw) {
        carved.push_back(child);
        continue;
      }
      uint64_t sector = 0;
      if ((p->GetState() & FILE_STATE_DELETED) != 0 && FirstSector(child, p, &sector)) {
        deleted.emplace(sector, p->GetSize());
      }
    }
  }
  int32_t removed = 0;
  for (CFileNode* file : carved) {
    IFileProperties* p = file->GetProperties();
    uint64_t sector = 0;
    if (!FirstSector(file, p, &sector) || deleted.count({sector, p->GetSize()}) == 0) continue;
    CFileNode* folder = file->parent;
    DeleteTree(file);  // unlinks it from its type folder first
    ++removed;
    // A type folder, and then the "Raw Files" branch, left empty go too.
    while (folder != nullptr && folder != volume && folder->firstChild == nullptr && IsRawFolder(folder)) {
      CFileNode* above = folder->parent;
      DeleteTree(folder);
      folder = above;
    }
  }
  return removed;
}

}  // namespace velmora
