#include "scanners/exfat/exfat_tree_builder.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <unordered_set>
#include <utility>
#include <vector>

#include "filetree/file_flags.h"
#include "filetree/utf.h"
#include "raw/cluster_use_bit_map.h"
#include "scanners/fat/fat_file_properties.h"
#include "scanners/fat/guessed_runs_check.h"
#include "storage/tables/file_system_type.h"

namespace velmora {
namespace {

std::u16string RootName(int32_t ordinal) {
  char text[32];
  std::snprintf(text, sizeof text, "%d exFAT", ordinal + 1);
  return Utf8ToUtf16(text);
}

// A folder still to read, and whether it or a folder above it was deleted.
struct PendingFolder {
  CFileNode* node;
  ExFATDirectoryPlace place;
  bool deleted;
};

class TreeBuild {
 public:
  TreeBuild(ExFATVolume& volume, IDIRBuildCallback* callback, const ExFATTreeOptions& options)
      : volume_(volume), boot_(volume.Boot()), callback_(callback), options_(options) {}

  CFileSystemNode* Run() {
    auto props = std::make_unique<CFATFileProperties>();
    props->SetName(RootName(options_.ordinal));
    props->SetAttributes(ATTR_DIRECTORY);
    props->firstCluster = 0;
    props->parentCluster = -1;
    OwnedNode<CFileSystemNode> owner = NewTreeNode<CFileSystemNode>(std::move(props));
    CFileSystemNode* root = owner.get();
    const uint64_t heapStart = static_cast<uint64_t>(options_.deviceStartSector) +
                               uint64_t{boot_.clusterHeapOffset} * boot_.DeviceSectorsPerSector();
    root->SetVolumeLocation(heapStart, static_cast<int32_t>(boot_.ClusterSize() / SECTOR_SIZE));
    root->SetFileSystemType(FS_EXFAT);
    root->SetVolumeLabel(volume_.Label().empty() ? nullptr : volume_.Label().c_str());

    pending_.push_back({root, volume_.RootPlace(), false});
    AddToTotal(1);
    while (!pending_.empty()) {
      if (StopRequested()) return nullptr;
      PendingFolder folder = pending_.back();
      pending_.pop_back();
      ReadFolder(folder);
      if (callback_ != nullptr) callback_->Advance(1);
    }
    if (!options_.listExisting) PruneExisting(root);
    if (callback_ != nullptr) callback_->EndStep();
    return owner.release();
  }

 private:
  bool StopRequested() const { return callback_ != nullptr && callback_->IsStopRequested() != 0; }

  void AddToTotal(int32_t folders) {
    if (callback_ != nullptr && folders > 0)
      callback_->SetProgressTotal(callback_->GetProgressTotal() + folders);
  }

  void ReadFolder(const PendingFolder& folder) {
    ExFATEntrySetParser parser(folder.deleted);
    std::vector<PendingFolder> found;
    volume_.ReadDirectory(
        folder.place, parser,
        [&](ExFATEntryEvent& event) {
          if (event.kind != ExFATEntryEvent::Kind::kSet) return;
          if (CFileNode* child = MakeNode(event.set, folder)) {
            if (event.set.IsDirectory()) {
              const bool deleted = folder.deleted || event.set.deleted;
              if (ShouldRead(event.set, deleted)) {
                found.push_back(
                    {child,
                     {event.set.firstCluster, event.set.noFatChain || deleted, event.set.dataLength},
                     deleted});
              }
            }
          }
        },
        &readClusters_);
    AddToTotal(static_cast<int32_t>(found.size()));
    // Pushed in reverse, so that folders are read in the order they are listed.
    for (auto it = found.rbegin(); it != found.rend(); ++it) pending_.push_back(*it);
  }

  // A deleted folder is read only while its first cluster is still free: once the bitmap
  // gives it to a live file, the entries there are someone else's.
  bool ShouldRead(const ExFATEntrySet& set, bool deleted) const {
    if (!boot_.IsHeapCluster(set.firstCluster) || set.dataLength == 0) return false;
    if (deleted && volume_.Bitmap().IsAllocated(set.firstCluster)) return false;
    return true;
  }

  CFileNode* MakeNode(const ExFATEntrySet& set, const PendingFolder& folder) {
    if (set.name.empty()) return nullptr;
    // A folder's size is whole clusters; any other size is damage.
    if (set.IsDirectory() && set.dataLength % boot_.ClusterSize() != 0) return nullptr;
    const bool deleted = folder.deleted || set.deleted;
    auto owned = std::make_unique<CFATFileProperties>();
    CFATFileProperties* props = owned.get();
    props->SetName(set.name);
    props->SetSize(
        set.IsDirectory() ? 0 : static_cast<int64_t>(std::min<uint64_t>(TrustedLength(set), INT64_MAX)));
    props->SetAttributes(set.attributes);
    props->SetTimes(ExFATTimestampToFileTime(set.created), ExFATTimestampToFileTime(set.modified),
                    ExFATTimestampToFileTime(set.accessed));
    props->SetState(deleted ? FILE_STATE_DELETED : 0);
    if (deleted && !set.noFatChain && !set.IsDirectory()) {
      props->SetState(FILE_STATE_DELETED | FILE_STATE_GUESSED_EXTENTS);
    }
    props->firstCluster = set.firstCluster;
    auto* parentProps = FATPropertiesOf(folder.node);
    props->parentCluster = parentProps != nullptr ? static_cast<int32_t>(parentProps->firstCluster) : -1;
    if (!set.IsDirectory()) props->SetExtents(Extents(set, deleted));
    TreePtr node = NewTreeNode(std::move(owned));
    // A set that fails its checksum keeps its name, but what it says is not to be trusted.
    node->damaged = !set.checksumMatches;
    if (!set.IsDirectory()) CapSizeToExtents(node.get(), *props);
    return AttachChild(folder.node, std::move(node));
  }

  // The length a set's data is read to: DataLength when the set checksum holds; for a set
  // that fails it only ValidDataLength, the bytes the file system says were written.
  static uint64_t TrustedLength(const ExFATEntrySet& set) {
    const uint64_t valid = std::min(set.validDataLength, set.dataLength);
    return set.checksumMatches ? set.dataLength : valid;
  }

  // A size the clusters cannot hold (a DataLength of 2^63, a chain cut short by the
  // volume's end) is capped to them, and the file is damaged.
  void CapSizeToExtents(CFileNode* node, CFATFileProperties& props) const {
    const CFATDataRunList* extents = props.Extents();
    if (extents == nullptr || props.GetSize() <= 0) return;
    int64_t clusters = 0;
    for (const DataRun& run : extents->GetRuns()) clusters += run.clusterCount;
    // No cluster at all (a deleted file's guess past the end of a source cut short) tells
    // nothing about the file; the flow's own caps handle it.
    const int64_t held = clusters * static_cast<int64_t>(boot_.ClusterSize());
    if (clusters == 0 || props.GetSize() <= held) return;
    props.SetSize(held);
    node->damaged = true;
  }

  // A live file's clusters are its chain, or consecutive with the no-FAT-chain flag, which
  // stays true after deletion. A deleted file with a chain has lost it (freeing clusters
  // clears their FAT entries or leaves them stale), so it is read through the free clusters
  // from its first one, as on FAT; the node says that its extents are a guess.
  //
  // Only the clusters up to ValidDataLength hold the file's bytes; those after it, up to
  // DataLength, belong to the file but read as zeros, so they become a sparse run (written
  // as zeros or as a hole). A deleted file's guess is left whole.
  std::unique_ptr<CFATDataRunList> Extents(const ExFATEntrySet& set, bool deleted) {
    auto list = std::make_unique<CFATDataRunList>();
    const uint64_t length = TrustedLength(set);
    if (length == 0 || !boot_.IsHeapCluster(set.firstCluster)) return list;
    const bool guessed = deleted && !set.noFatChain;
    const uint64_t clusterSize = boot_.ClusterSize();
    const uint64_t valid = std::min(set.validDataLength, length);
    const uint64_t validClusters = (valid + clusterSize - 1) / clusterSize;
    int64_t unwritten = 0;
    if (set.noFatChain) {
      // Consecutive clusters from the first, as many as the length needs and the heap holds.
      // Those past the end of a source cut short stay in the list: the file keeps its
      // place and is marked damaged there, as on FAT.
      const uint64_t heapLeft = uint64_t{boot_.clusterCount} + EXFAT_FIRST_CLUSTER - set.firstCluster;
      const uint64_t count = std::min((length - 1) / clusterSize + 1, heapLeft);
      const uint64_t written = std::min(count, validClusters);
      if (written > 0)
        list->AddRun(DataRun{int64_t{set.firstCluster} - EXFAT_FIRST_CLUSTER, static_cast<int64_t>(written)});
      unwritten = static_cast<int64_t>(count - written);
    } else {
      std::vector<uint32_t> clusters = guessed ? volume_.FreeClustersFrom(set.firstCluster, length)
                                               : volume_.Clusters(set.firstCluster, false, length);
      const size_t written = static_cast<size_t>(std::min<uint64_t>(clusters.size(), validClusters));
      if (!guessed) {
        unwritten = static_cast<int64_t>(clusters.size() - written);
        clusters.resize(written);
      }
      AddClusterRuns(clusters, *list);
    }
    if (unwritten > 0) {
      list->AddRun(DataRun{SPARSE_RUN, unwritten});
      list->SetHolesAreReal(true);
    }
    if (guessed) {
      // The guess must pass the file's format check; where it fails, the pieces the search
      // finds through the clusters the bitmap leaves free replace it.
      GuessedRunsVolume v;
      v.device = volume_.Device();
      v.dataStartSector = int64_t{boot_.clusterHeapOffset} * boot_.DeviceSectorsPerSector();
      v.sectorsPerCluster = boot_.ClusterSize() / SECTOR_SIZE;
      v.pieceSearch = options_.pieceSearch;
      v.isClusterUsed = [this](int64_t index) {
        return index < 0 || index > UINT32_MAX - EXFAT_FIRST_CLUSTER ||
               volume_.Bitmap().IsAllocated(static_cast<uint32_t>(index + EXFAT_FIRST_CLUSTER));
      };
      if (auto searched =
              RecheckGuessedRuns(v, *list, static_cast<int64_t>(std::min<uint64_t>(length, INT64_MAX))))
        return searched;
    }
    return list;
  }

  // Leaves only deleted entries and the live folders on the way to them.
  static void PruneExisting(CFileNode* root) {
    std::vector<CFileNode*> order;
    std::deque<CFileNode*> queue{root};
    while (!queue.empty()) {
      CFileNode* node = queue.front();
      queue.pop_front();
      order.push_back(node);
      for (CFileNode* c = node->firstChild; c != nullptr; c = c->nextSibling) queue.push_back(c);
    }
    // Deepest first, so that a live folder is judged after its children were.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      CFileNode* node = *it;
      if (node == root) continue;
      IFileProperties* p = node->GetProperties();
      const bool deleted = p != nullptr && (p->GetState() & FILE_STATE_DELETED) != 0;
      if (!deleted && node->firstChild == nullptr) DeleteTree(node);
    }
  }

  ExFATVolume& volume_;
  const ExFATBootSector& boot_;
  IDIRBuildCallback* callback_;
  ExFATTreeOptions options_;
  std::vector<PendingFolder> pending_;
  std::unordered_set<uint32_t> readClusters_;
};

}  // namespace

CFileSystemNode* BuildExFATTreeFromVolume(ExFATVolume& volume, IDIRBuildCallback* callback,
                                          const ExFATTreeOptions& options) {
  return TreeBuild(volume, callback, options).Run();
}

CFileSystemNode* BuildExFATTree(IStorageDev* device, IDIRBuildCallback* callback,
                                const ExFATTreeOptions& options) {
  std::unique_ptr<ExFATVolume> volume = MountExFAT(device);
  if (!volume) {
    if (callback != nullptr) callback->EndStep();
    return nullptr;
  }
  return BuildExFATTreeFromVolume(*volume, callback, options);
}

void MarkExFATUsedClusters(const ExFATVolume& volume, CFileNode* root, ClusterUseBits& bits) {
  const ExFATAllocationBitmap& bitmap = volume.Bitmap();
  for (uint32_t i = 0; i < volume.Boot().clusterCount && i < bits.Size(); ++i) {
    if (bitmap.IsAllocated(i + EXFAT_FIRST_CLUSTER)) bits.Mark(i);
  }
  std::deque<CFileNode*> queue{root};
  while (!queue.empty()) {
    CFileNode* node = queue.front();
    queue.pop_front();
    for (CFileNode* c = node->firstChild; c != nullptr; c = c->nextSibling) queue.push_back(c);
    CFATFileProperties* props = FATPropertiesOf(node);
    if (props == nullptr || props->Extents() == nullptr) continue;
    for (const DataRun& run : props->Extents()->GetRuns()) {
      for (int64_t k = 0; k < run.clusterCount; ++k) bits.Mark(run.startCluster + k);
    }
  }
}

}  // namespace velmora
