/*
 * Walks a finished file tree breadth first, turns the nodes' data runs into cluster marks in the
 * caller's bit set, and returns a map that answers from those bits whether a sector is in use. The
 * root supplies the volume's start sector and cluster size, which serve both the marking and the
 * later lookups. The returned map points to the same bits, so marks made later show in its answers
 * too.
 */
#include "raw/cluster_use_bit_map.h"

#include <algorithm>
#include <deque>

#include "filetree/file_node.h"
#include "storage/devices/storage_dev.h"

namespace velmora {
namespace {

struct VolumeLocation {
  int64_t startSector;
  int64_t sectorsPerCluster;
};

// A resident list names the sector of the record that holds the data; with one-sector
// clusters a record (two sectors) spans the next cluster as well.
void MarkResident(const IDataRunList& runs, const VolumeLocation& where, ClusterUseBits& bits) {
  if (runs.GetRuns().empty()) return;
  const int64_t sector = runs.GetRuns().front().startCluster;
  // Without this check, division towards zero would mark cluster 0 for a sector just before the
  // start: with 8 sectors per cluster, -3 / 8 is 0.
  if (sector < where.startSector) return;
  const int64_t index = (sector - where.startSector) / where.sectorsPerCluster;
  bits.Mark(index);
  if (where.sectorsPerCluster == 1) bits.Mark(index + 1);
}

void MarkRuns(const IDataRunList& runs, int64_t size, const VolumeLocation& where, ClusterUseBits& bits) {
  const int64_t clusterBytes = where.sectorsPerCluster * SECTOR_SIZE;
  // Rounds up without a sum that could overflow: with 4096-byte clusters, 4097 bytes give 4096 /
  // 4096 + 1 = 2.
  const int64_t needed = size <= 0 ? 0 : (size - 1) / clusterBytes + 1;
  int64_t counted = 0;
  for (const DataRun& run : runs.GetRuns()) {
    if (counted >= needed) break;
    if (run.IsSparse() || run.clusterCount <= 0) continue;
    const int64_t take = std::min(run.clusterCount, needed - counted);
    // Counted before the range check, so a run outside the bits still uses up its share of the
    // file's size.
    counted += take;
    if (run.startCluster >= bits.Size() || run.startCluster < 0) continue;
    const int64_t end = std::min(run.startCluster + take, bits.Size());
    for (int64_t c = run.startCluster; c < end; ++c) bits.Mark(c);
  }
}

void MarkNode(CFileNode* node, const VolumeLocation& where, ClusterUseBits& bits) {
  IFileProperties* props = node->GetProperties();
  if (props == nullptr) return;
  IDataRunList* runs = props->GetDataRunList();
  if (runs == nullptr) return;
  if (runs->GetResidentOffset() != 0) {
    MarkResident(*runs, where, bits);
  } else {
    MarkRuns(*runs, props->GetSize(), where, bits);
  }
  // NTFS properties also mark the cluster of the file's own record; that hook belongs to the
  // NTFS scanner, which passes its own properties through this map.
}

}  // namespace

bool CClusterUseBitMap::IsClusterUsed(int64_t sector) {
  // A cluster size of 0 is caught here, before the division.
  if (sector < firstDataSector_ || sectorsPerCluster_ == 0 || bits_ == nullptr) return true;
  const int64_t index = (sector - firstDataSector_) / sectorsPerCluster_;
  if (index >= clusterCount_) return true;
  return bits_->Test(index);
}

std::unique_ptr<CClusterUseBitMap> BuildClusterUseMapFromTree(CFileNode* root, ClusterUseBits* bits,
                                                              int64_t clusterCount) {
  if (root == nullptr || bits == nullptr) return nullptr;
  uint64_t start = 0;
  int32_t spc = 0;
  // The map keeps the cluster size in a uint8_t, where 256 would wrap to 0.
  if (!root->GetVolumeLocation(&start, &spc) || spc <= 0 || spc > 255) return nullptr;
  auto map = std::make_unique<CClusterUseBitMap>(bits, static_cast<int64_t>(start), static_cast<uint8_t>(spc),
                                                 clusterCount);
  const VolumeLocation where{static_cast<int64_t>(start), spc};
  std::deque<CFileNode*> queue{root};
  while (!queue.empty()) {
    CFileNode* node = queue.front();
    queue.pop_front();
    MarkNode(node, where, *bits);
    for (CFileNode* child = node->firstChild; child != nullptr; child = child->nextSibling)
      queue.push_back(child);
  }
  return map;
}

}  // namespace velmora
