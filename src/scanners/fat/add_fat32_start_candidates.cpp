#include "scanners/fat/add_fat32_start_candidates.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "filetree/file_flags.h"
#include "filetree/file_node.h"
#include "raw/raw_type_catalogue.h"
#include "scan/raw_file_info.h"
#include "scan/searched_partition_info.h"
#include "scanners/fat/fat_data_run_list.h"
#include "scanners/fat/fat_file_properties.h"
#include "storage/devices/storage_dev.h"

namespace velmora {
namespace {

// The entry keeps the low half at offset 26 and the high half at offset 20.
constexpr uint32_t kLowHalfMask = 0xFFFF;
constexpr int64_t kLowHalfSpan = 0x10000;

// The volume's data area: cluster c (from 2) starts at sector base + (c - 2) x perCluster.
struct DataArea {
  int64_t base = 0;
  int64_t perCluster = 0;
  int64_t clusters = 0;  // clusters 2 .. clusters + 1
  int64_t ClusterBytes() const { return perCluster * SECTOR_SIZE; }
  int64_t ClustersFor(int64_t bytes) const { return bytes <= 0 ? 0 : (bytes - 1) / ClusterBytes() + 1; }
  int64_t SectorOf(int64_t cluster) const { return base + (cluster - 2) * perCluster; }
};

// The RAW type of the catalogue entry whose extension matches the name's, when that type is
// selected in the scan options; 0 otherwise.
int32_t SelectedRawTypeOfName(std::u16string_view name, const std::vector<int32_t>& selected) {
  const size_t dot = name.rfind(u'.');
  if (dot == std::u16string_view::npos) return 0;
  const RawTypeEntry* entry = RawTypeCatalogue::Instance().FindByExtension(name.substr(dot + 1));
  if (entry == nullptr) return 0;
  return std::find(selected.begin(), selected.end(), entry->typeId) != selected.end() ? entry->typeId : 0;
}

// Carved files that start at the first sector of a cluster of the volume, by the low 16 bits
// of that cluster's number; records of one key stay in ascending order.
using LowHalfIndex = std::multimap<uint32_t, std::pair<int64_t, const CRawFileInfo*>>;

LowHalfIndex IndexRecords(const DataArea& area, const CRawResultSet& results) {
  LowHalfIndex index;
  const int64_t end = area.SectorOf(area.clusters + 2);
  const auto& records = results.Records();
  for (auto it = records.lower_bound(area.base); it != records.end() && it->first < end; ++it) {
    if ((it->first - area.base) % area.perCluster != 0) continue;
    const int64_t cluster = (it->first - area.base) / area.perCluster + 2;
    index.emplace(static_cast<uint32_t>(cluster) & kLowHalfMask, std::make_pair(cluster, it->second.get()));
  }
  return index;
}

bool IsRawFolder(IFileProperties* p) { return (p->GetState() & FILE_STATE_RAW) != 0; }

// The files below `tree` with extents in depth-first order, without entering RAW folders.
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
      if (c->IsFolder()) {
        if (!IsRawFolder(p)) stack.push_back(c);
        continue;
      }
      if (p->GetDataRunList() != nullptr && p->GetDataRunList()->GetRunCount() > 0) files.push_back(c);
    }
  }
  // The stack takes the children in order, so `files` is in depth-first order already.
  std::reverse(files.begin(), files.end());
  return files;
}

// The clusters (in run units, cluster - 2) that existing files hold, merged and sorted.
class ExistingClusters {
 public:
  explicit ExistingClusters(const std::vector<CFileNode*>& files) {
    for (CFileNode* file : files) {
      IFileProperties* p = file->GetProperties();
      if ((p->GetState() & FILE_STATE_DELETED) != 0) continue;
      for (const DataRun& run : p->GetDataRunList()->GetRuns()) {
        if (!run.IsSparse() && run.clusterCount > 0)
          ranges_.emplace_back(run.startCluster, run.startCluster + run.clusterCount);
      }
    }
    std::sort(ranges_.begin(), ranges_.end());
    std::vector<std::pair<int64_t, int64_t>> merged;
    for (const auto& r : ranges_) {
      if (!merged.empty() && r.first <= merged.back().second) {
        merged.back().second = std::max(merged.back().second, r.second);
      } else {
        merged.push_back(r);
      }
    }
    ranges_ = std::move(merged);
  }

  // Whether [first, first + count) meets a cluster of an existing file.
  bool Meets(int64_t first, int64_t count) const {
    auto it = std::upper_bound(ranges_.begin(), ranges_.end(), first,
                               [](int64_t value, const auto& r) { return value < r.second; });
    return it != ranges_.end() && it->first < first + count;
  }

 private:
  std::vector<std::pair<int64_t, int64_t>> ranges_;  // [start, end)
};

std::u16string WithNumberMark(const std::u16string& name, int number) {
  const size_t dot = name.rfind(u'.');
  std::u16string mark = u"#";
  for (char c : std::to_string(number)) mark.push_back(static_cast<char16_t>(c));
  std::u16string out = name;
  out.insert(dot == std::u16string::npos ? out.size() : dot, mark);
  return out;
}

TreePtr MakeCandidate(CFATFileProperties& file, int number, int64_t cluster, int64_t clusterCount) {
  auto props = std::make_unique<CFATFileProperties>();
  props->SetName(WithNumberMark(file.Name(), number));
  props->SetSize(file.GetSize());
  props->SetAttributes(file.GetAttributes());
  FileTime c = 0, m = 0, a = 0;
  file.GetCreationTime(&c);
  file.GetModificationTime(&m);
  file.GetAccessTime(&a);
  props->SetTimes(c, m, a);
  props->SetState(FILE_STATE_DELETED | FILE_STATE_GUESSED_LOCATION);
  props->firstCluster = static_cast<uint32_t>(cluster);
  props->parentCluster = file.parentCluster;
  auto runs = std::make_unique<CFATDataRunList>();
  runs->AddRun(DataRun{cluster - 2, clusterCount});
  props->SetExtents(std::move(runs));
  return NewTreeNode(std::move(props));
}

// Links `owned` in as the next sibling of `after`; the tree owns it from now on.
CFileNode* InsertAfter(CFileNode* after, TreePtr owned) {
  CFileNode* node = owned.release();
  CFileNode* parent = after->parent;
  node->parent = parent;
  node->nextSibling = after->nextSibling;
  after->nextSibling = node;
  if (parent != nullptr && parent->lastChild == after) parent->lastChild = node;
  return node;
}

// Whether the entry's own first cluster is in doubt (see the header).
bool FirstClusterInDoubt(CFATFileProperties& props, int32_t type, const DataArea& area,
                         const CRawResultSet& results) {
  if (props.firstCluster < 2 || props.firstCluster >= area.clusters + 2) return true;
  const CRawFileInfo* stated = results.Find(area.SectorOf(props.firstCluster));
  if (stated != nullptr && stated->typeId == type) return false;
  if ((props.GetState() & FILE_STATE_DELETED) != 0) return true;
  return props.Extents() == nullptr || !props.Extents()->ChainComplete();
}

}  // namespace

int32_t AddFat32StartCandidates(CFileNode* tree, const CSearchedPartitionInfo& partition,
                                const CRawResultSet& results, const std::vector<int32_t>& selectedTypes) {
  if (tree == nullptr || partition.sectorsPerCluster == 0) return 0;
  DataArea area;
  area.base = static_cast<int64_t>(partition.foundStartSector);
  area.perCluster = partition.sectorsPerCluster;
  const auto end = static_cast<int64_t>(partition.startSector + partition.sectorCount);
  area.clusters = end > area.base ? (end - area.base) / area.perCluster : 0;
  // Two clusters that differ only above the low 16 bits need more than 65,536 of them.
  if (area.clusters + 2 <= kLowHalfSpan) return 0;
  const LowHalfIndex index = IndexRecords(area, results);
  if (index.empty()) return 0;
  const std::vector<CFileNode*> files = FilesWithExtents(tree);
  const ExistingClusters existing(files);
  int32_t inserted = 0;
  for (CFileNode* file : files) {
    CFATFileProperties* props = FATPropertiesOf(file);
    if (props == nullptr || props->GetSize() <= 0) continue;
    const int32_t type = SelectedRawTypeOfName(props->Name(), selectedTypes);
    if (type == 0 || !FirstClusterInDoubt(*props, type, area, results)) continue;
    const int64_t clusters = area.ClustersFor(props->GetSize());
    CFileNode* last = file;
    int number = 2;
    auto [it, stop] = index.equal_range(props->firstCluster & kLowHalfMask);
    for (; it != stop; ++it) {
      const auto [cluster, record] = it->second;
      if (cluster == props->firstCluster || record->typeId != type) continue;
      // The carved file must end in the cluster where the entry's size ends, and all of it
      // must lie in the volume and outside every existing file.
      if (record->length <= 0 || area.ClustersFor(record->length) != clusters) continue;
      if (cluster - 2 + clusters > area.clusters || existing.Meets(cluster - 2, clusters)) continue;
      last = InsertAfter(last, MakeCandidate(*props, number++, cluster, clusters));
      ++inserted;
    }
  }
  return inserted;
}

}  // namespace velmora
