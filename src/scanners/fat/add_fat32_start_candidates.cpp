#include "scanners/fat/add_fat32_start_candidates.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "filetree/file_flags.h"
#include "filetree/file_node.h"
#include "raw/raw_type_catalogue.h"
#include "scan/raw_file_info.h"
#include "scan/scan_options.h"
#include "scan/searched_partition_info.h"
#include "scanners/fat/fat_data_run_list.h"
#include "scanners/fat/fat_file_properties.h"
#include "storage/storage_dev.h"

namespace velmora {
namespace {

constexpr int64_t kLowHalfMask = 0xFFFF;

// The RAW type of the catalogue entry whose extension matches the name's, when that type is
// selected in the scan options; 0 otherwise.
int32_t SelectedRawTypeOfName(std::u16string_view name) {
  const size_t dot = name.rfind(u'.');
  if (dot == std::u16string_view::npos) return 0;
  const RawTypeEntry* entry = RawTypeCatalogue::Instance().FindByExtension(name.substr(dot + 1));
  if (entry == nullptr) return 0;
  const auto& selected = GetScanOptions().rawTypeIds;
  return std::find(selected.begin(), selected.end(), entry->typeId) != selected.end() ? entry->typeId : 0;
}

using LowHalfIndex = std::multimap<int64_t, const CRawFileInfo*>;

LowHalfIndex IndexRecords(const CSearchedPartitionInfo& p, const CRawResultSet& results) {
  LowHalfIndex index;
  const auto first = static_cast<int64_t>(p.foundStartSector);
  const auto last = static_cast<int64_t>(p.startSector + p.sectorCount);  // inclusive
  const auto& records = results.Records();
  for (auto it = records.lower_bound(first); it != records.end() && it->first <= last; ++it) {
    index.emplace(it->first & kLowHalfMask, it->second.get());
  }
  return index;
}

// The files below `tree` with extents, depth first, without entering RAW folders.
std::vector<CFileNode*> FilesWithExtents(CFileNode* tree) {
  std::vector<CFileNode*> files;
  std::vector<CFileNode*> stack{tree};
  while (!stack.empty()) {
    CFileNode* node = stack.back();
    stack.pop_back();
    std::vector<CFileNode*> children;
    for (CFileNode* c = node->firstChild; c != nullptr; c = c->nextSibling) children.push_back(c);
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      CFileNode* c = *it;
      IFileProperties* p = c->GetProperties();
      if (p == nullptr) continue;
      if (c->firstChild != nullptr || (p->GetAttributes() & ATTR_DIRECTORY) != 0) {
        if ((p->GetState() & FILE_STATE_RAW) == 0) stack.push_back(c);
        continue;
      }
      if (p->GetDataRunList() != nullptr && p->GetDataRunList()->GetRunCount() > 0) files.push_back(c);
    }
  }
  // The stack visits children in order, so `files` is in depth-first order already.
  return files;
}

std::u16string WithSecondMark(const std::u16string& name) {
  const size_t dot = name.rfind(u'.');
  std::u16string out = name;
  out.insert(dot == std::u16string::npos ? out.size() : dot, u"#2");
  return out;
}

CFileNode* MakeAlternative(CFATFileProperties& file, int64_t startCluster, int64_t clusterCount) {
  auto* props = new CFATFileProperties();
  props->SetName(WithSecondMark(file.Name()));
  props->SetSize(file.GetSize());
  props->SetAttributes(file.GetAttributes());
  FileTime c = 0, m = 0, a = 0;
  file.GetCreationTime(&c);
  file.GetModificationTime(&m);
  file.GetAccessTime(&a);
  props->SetTimes(c, m, a);
  props->SetState(file.GetState());
  props->firstCluster = static_cast<uint32_t>(startCluster + 2);
  props->parentCluster = file.parentCluster;
  auto runs = std::make_unique<CFATDataRunList>();
  runs->AddRun(DataRun{startCluster, clusterCount});
  props->SetExtents(std::move(runs));
  auto* node = new CFileNode();
  node->SetProperties(props);
  return node;
}

void InsertAfter(CFileNode* after, CFileNode* node) {
  CFileNode* parent = after->parent;
  node->parent = parent;
  node->nextSibling = after->nextSibling;
  after->nextSibling = node;
  if (parent != nullptr && parent->lastChild == after) parent->lastChild = node;
}

}  // namespace

int32_t AddFat32StartCandidates(CFileNode* tree, const CSearchedPartitionInfo& partition,
                                const CRawResultSet& results) {
  if (tree == nullptr || partition.sectorsPerCluster == 0) return 0;
  const LowHalfIndex index = IndexRecords(partition, results);
  if (index.empty()) return 0;
  const auto base = static_cast<int64_t>(partition.foundStartSector);
  const int64_t spc = partition.sectorsPerCluster;
  const int64_t clusterBytes = spc * SECTOR_SIZE;
  int32_t inserted = 0;
  for (CFileNode* file : FilesWithExtents(tree)) {
    auto* props = dynamic_cast<CFATFileProperties*>(file->GetProperties());
    if (props == nullptr) continue;
    const int32_t type = SelectedRawTypeOfName(props->Name());
    if (type == 0) continue;
    const int64_t expected = base + props->GetDataRunList()->GetRuns().front().startCluster * spc;
    const int64_t clusters = (props->GetSize() + clusterBytes - 1) / clusterBytes;
    CFileNode* last = file;
    auto [it, end] = index.equal_range(expected & kLowHalfMask);
    for (; it != end; ++it) {
      const CRawFileInfo* record = it->second;
      if (record->startSector == expected || record->typeId != type) continue;
      CFileNode* alternative = MakeAlternative(*props, (record->startSector - base) / spc, clusters);
      InsertAfter(last, alternative);
      last = alternative;
      ++inserted;
    }
  }
  return inserted;
}

}  // namespace velmora
