#include "scanners/exfat/exfat_unformat.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <set>
#include <unordered_set>

#include "filetree/file_flags.h"
#include "filetree/my_file_properties.h"
#include "filetree/utf.h"
#include "scanners/fat/fat_file_properties.h"

namespace velmora {
namespace {

constexpr uint8_t kLostDirState = FILE_STATE_DELETED | FILE_STATE_LOST;
constexpr uint8_t kMadeUpState = FILE_STATE_DELETED | FILE_STATE_LOST | FILE_STATE_RECONSTRUCTED;

// One old folder: where it lies, and the node that stands for it.
struct OldFolder {
  ExFATDirectoryPlace place;
  CFileNode* node = nullptr;
};

class Unformat {
 public:
  Unformat(ExFATVolume& volume, CFileSystemNode* root) : volume_(volume), boot_(volume.Boot()), root_(root) {}

  size_t Run(const std::vector<int64_t>& entrySetSectors, int64_t volumeStartSector) {
    ClaimLiveFolders();
    const std::vector<uint32_t> candidates = CandidateClusters(entrySetSectors, volumeStartSector);
    if (candidates.empty()) return 0;
    // A folder whose set another old folder holds is read from there, with its name; the
    // clusters it covers are no folder of their own.
    std::set<uint32_t> covered;
    for (uint32_t cluster : candidates) {
      ReadSets({cluster, true, boot_.ClusterSize()}, [&](const ExFATEntrySet& set) {
        if (!set.IsDirectory() || !boot_.IsHeapCluster(set.firstCluster)) return;
        const uint64_t clusters = std::max<uint64_t>(1, set.dataLength / boot_.ClusterSize());
        for (uint64_t k = 0; k < clusters && k < EXFAT_DIRECTORY_MAX_BYTES / boot_.ClusterSize(); ++k)
          covered.insert(static_cast<uint32_t>(set.firstCluster + k));
      });
    }
    std::deque<OldFolder> queue;
    for (uint32_t cluster : candidates) {
      if (covered.count(cluster) != 0) continue;
      queue.push_back({{cluster, true, boot_.ClusterSize()}, MadeUpFolder()});
    }
    while (!queue.empty()) {
      OldFolder folder = queue.front();
      queue.pop_front();
      ReadFolder(folder, queue);
    }
    // Made-up folders that held nothing usable go again.
    if (lostDir_ != nullptr) {
      for (CFileNode* c = lostDir_->firstChild; c != nullptr;) {
        CFileNode* next = c->nextSibling;
        if (c->firstChild == nullptr) DeleteTree(c);
        c = next;
      }
      if (lostDir_->firstChild == nullptr) {
        DeleteTree(lostDir_);
        lostDir_ = nullptr;
      }
    }
    return files_;
  }

 private:
  // The folders of the live tree: their clusters are the new volume's, not old ones.
  void ClaimLiveFolders() {
    std::deque<CFileNode*> queue{root_};
    while (!queue.empty()) {
      CFileNode* node = queue.front();
      queue.pop_front();
      for (CFileNode* c = node->firstChild; c != nullptr; c = c->nextSibling) queue.push_back(c);
      const CFATFileProperties* p = FATPropertiesOf(node);
      if (p != nullptr && node->IsDirectory() && boot_.IsHeapCluster(p->firstCluster))
        claimed_.insert(p->firstCluster);
    }
    for (uint32_t c : volume_.Clusters(volume_.RootPlace().firstCluster, volume_.RootPlace().contiguous, 0))
      claimed_.insert(c);
  }

  // Heap clusters whose first sector opens with an entry set, free in the new bitmap and no
  // live folder's.
  std::vector<uint32_t> CandidateClusters(const std::vector<int64_t>& sectors, int64_t volumeStart) const {
    const int64_t perSector = boot_.DeviceSectorsPerSector();
    const int64_t heapStart = volumeStart + int64_t{boot_.clusterHeapOffset} * perSector;
    const int64_t spc = boot_.ClusterSize() / SECTOR_SIZE;
    std::vector<uint32_t> clusters;
    for (int64_t s : sectors) {
      if (s < heapStart || spc <= 0 || (s - heapStart) % spc != 0) continue;
      const int64_t index = (s - heapStart) / spc;
      if (index >= boot_.clusterCount) break;
      const auto cluster = static_cast<uint32_t>(index + EXFAT_FIRST_CLUSTER);
      if (volume_.Bitmap().IsAllocated(cluster) || claimed_.count(cluster) != 0) continue;
      clusters.push_back(cluster);
    }
    return clusters;
  }

  template <typename F>
  void ReadSets(const ExFATDirectoryPlace& place, F&& onSet,
                std::unordered_set<uint32_t>* claimed = nullptr) {
    ExFATEntrySetParser parser;
    volume_.ReadDirectory(
        place, parser,
        [&](ExFATEntryEvent& event) {
          if (event.kind == ExFATEntryEvent::Kind::kSet && event.set.checksumMatches &&
              !event.set.name.empty())
            onSet(event.set);
        },
        claimed);
  }

  void ReadFolder(const OldFolder& folder, std::deque<OldFolder>& queue) {
    if (claimed_.count(folder.place.firstCluster) != 0) return;
    ReadSets(
        folder.place,
        [&](const ExFATEntrySet& set) {
          // A folder's size is whole clusters; any other size is damage.
          if (set.IsDirectory() && (set.dataLength == 0 || set.dataLength % boot_.ClusterSize() != 0)) return;
          CFileNode* node = MakeNode(set, folder.node);
          if (!set.IsDirectory() || !boot_.IsHeapCluster(set.firstCluster)) return;
          if (volume_.Bitmap().IsAllocated(set.firstCluster)) return;  // the new volume took it
          // The FAT that held a folder's chain is new; its clusters are taken as consecutive.
          queue.push_back(
              {{set.firstCluster, true, std::min(set.dataLength, EXFAT_DIRECTORY_MAX_BYTES)}, node});
        },
        &claimed_);
  }

  CFileNode* LostDir() {
    if (lostDir_ == nullptr) {
      auto props = std::make_unique<CMyFileProperties>(u"LOST DIR", ATTR_DIRECTORY);
      props->SetState(kLostDirState);
      lostDir_ = AttachChild(root_, NewTreeNode(std::move(props)));
    }
    return lostDir_;
  }

  CFileNode* MadeUpFolder() {
    char name[32];
    std::snprintf(name, sizeof name, "DIR%d", ++madeUp_);
    auto props = std::make_unique<CMyFileProperties>(Utf8ToUtf16(name), ATTR_DIRECTORY);
    props->SetState(kMadeUpState);
    return AttachChild(LostDir(), NewTreeNode(std::move(props)));
  }

  CFileNode* MakeNode(const ExFATEntrySet& set, CFileNode* parent) {
    auto props = std::make_unique<CFATFileProperties>();
    props->SetName(set.name);
    props->SetSize(set.IsDirectory() ? 0
                                     : static_cast<int64_t>(std::min<uint64_t>(set.dataLength, INT64_MAX)));
    props->SetAttributes(set.attributes);
    props->SetTimes(ExFATTimestampToFileTime(set.created), ExFATTimestampToFileTime(set.modified),
                    ExFATTimestampToFileTime(set.accessed));
    props->SetState(FILE_STATE_DELETED);
    props->firstCluster = set.firstCluster;
    const CFATFileProperties* parentProps = FATPropertiesOf(parent);
    props->parentCluster = parentProps != nullptr ? static_cast<int32_t>(parentProps->firstCluster) : -1;
    if (!set.IsDirectory()) {
      props->SetExtents(Extents(set));
      if (!set.noFatChain) props->SetState(FILE_STATE_DELETED | FILE_STATE_GUESSED_EXTENTS);
      ++files_;
    }
    return AttachChild(parent, NewTreeNode(std::move(props)));
  }

  // A file kept in one piece lies on consecutive clusters; the chain of any other file went
  // with the old FAT, so it is read through the clusters the new bitmap leaves free.
  std::unique_ptr<CFATDataRunList> Extents(const ExFATEntrySet& set) {
    auto list = std::make_unique<CFATDataRunList>();
    if (set.dataLength == 0 || !boot_.IsHeapCluster(set.firstCluster)) return list;
    const std::vector<uint32_t> clusters = set.noFatChain
                                               ? volume_.Clusters(set.firstCluster, true, set.dataLength)
                                               : volume_.FreeClustersFrom(set.firstCluster, set.dataLength);
    AddClusterRuns(clusters, *list);
    return list;
  }

  ExFATVolume& volume_;
  const ExFATBootSector& boot_;
  CFileSystemNode* root_;
  CFileNode* lostDir_ = nullptr;
  int madeUp_ = 0;
  size_t files_ = 0;
  std::unordered_set<uint32_t> claimed_;
};

}  // namespace

size_t AddFormattedExFATFolders(ExFATVolume& volume, CFileSystemNode* root,
                                const std::vector<int64_t>& entrySetSectors, int64_t volumeStartSector) {
  if (root == nullptr) return 0;
  return Unformat(volume, root).Run(entrySetSectors, volumeStartSector);
}

}  // namespace velmora
