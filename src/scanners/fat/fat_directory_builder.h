// The state of one FAT tree build and the directory walk that fills it: reading directory
// cluster chains in batches, parsing their entries into nodes, and the directory map that
// keeps one node per directory cluster. Used by the quick build from a boot sector and by
// the whole-device search's build.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "filetree/file_node.h"
#include "filetree/file_system_node.h"
#include "raw/cluster_use_bit_map.h"
#include "scan/dir_build_callback.h"
#include "scan/helper_thread.h"
#include "scan/raw_file_info.h"
#include "scanners/fat/fat_data_run_list.h"
#include "scanners/fat/fat_directory_entry.h"
#include "scanners/fat/fat_file_properties.h"
#include "scanners/fat/fat_table.h"
#include "storage/devices/locked_dev.h"
#include "storage/devices/storage_dev.h"
#include "storage/tables/file_system_type.h"

namespace velmora {

inline constexpr uint8_t FAT_BUILD_CANCELLED = 2;

// The include and exclude lists of RAW type numbers, and how a name's extension maps to one
// (-1 when it maps to none; without a lookup of its own the RAW type catalogue answers). A
// missing list filters nothing.
struct FATTypeFilter {
  const std::vector<int32_t>* include = nullptr;
  const std::vector<int32_t>* exclude = nullptr;
  std::function<int32_t(std::u16string_view extension)> lookup;

  bool Keeps(std::u16string_view fileName) const;
};

struct FATBuildSetup {
  IDIRBuildCallback* callback = nullptr;  // may be null
  IStorageDev* device = nullptr;          // not owned
  FileSystemType fatType = FS_UNKNOWN;
  int64_t partitionStart = 0;
  uint8_t sectorsPerCluster = 1;
  int64_t rootDirSector = 0;    // FAT12/16 fixed root
  uint32_t rootDirSectors = 0;  // FAT12/16 fixed root
  uint32_t rootCluster = 0;     // FAT32
  bool hasRoot = true;
  int64_t firstDataSector = 0;
  int64_t totalSectors = 0;
  IFATTable* table = nullptr;  // not owned; null: every next value is 0
  bool showExisting = true;
  FATTypeFilter filter;
  FATEntryChecks checks;
  bool pieceSearch = true;  // a deleted picture's guessed clusters may be searched again
  // The carving pass's records when the build follows a whole-device scan; may be null.
  // Deleted pictures they already measured whole are not decoded again.
  const CRawResultSet* carved = nullptr;
};

class FATDirectoryBuilder {
 public:
  explicit FATDirectoryBuilder(FATBuildSetup setup);
  ~FATDirectoryBuilder();
  FATDirectoryBuilder(const FATDirectoryBuilder&) = delete;
  FATDirectoryBuilder& operator=(const FATDirectoryBuilder&) = delete;

  // Makes the volume root "<ordinal + 1> FAT32" (or FAT12/FAT16/UNKNOWN).
  CFileSystemNode* MakeRoot(int32_t ordinal);
  // The whole quick walk: root directory, then the queue of directories breadth first.
  // False when cancelled (the tree is then deleted).
  bool WalkTree(int32_t ordinal);

  // Reads the chain at `firstCluster` into `dir` as a directory. For a root the first
  // cluster must not look like a subdirectory; for a subdirectory it must begin with "." and
  // "..". False when the chain's first batch could not be read or failed that test.
  bool ReadDirectoryChain(CFileNode* dir, uint32_t firstCluster, bool isRoot);
  // The fixed FAT12/16 root region, read in one piece.
  bool ReadFixedRoot();

  struct ParseResult {
    size_t pendingOffset;  // where an unfinished long name begins, or the buffer length
    bool abort;            // a third "." entry: the cluster is no directory
  };
  // Parses every whole 32-byte entry of `buffer` into nodes below `dir`. `dirCluster` is the
  // cluster the directory was read from (nullopt for the fixed root). The guessed clusters of
  // the deleted files it lists are checked before it returns, on this thread and a helper.
  ParseResult ParseEntries(ByteSpan buffer, CFileNode* dir, std::optional<uint32_t> dirCluster,
                           bool stopAtInvalid);

  bool Cancelled() const { return state_ == FAT_BUILD_CANCELLED; }
  CFileSystemNode* Root() const { return root_.get(); }
  // Hands the tree over; the builder forgets it.
  CFileSystemNode* TakeRoot();
  ClusterUseBits& UseBits() { return useBits_; }
  // The map the raw tree builder asks: over this build's cluster-use bits (which must outlive
  // it), the first data sector and `clusterCount` clusters.
  std::unique_ptr<CClusterUseBitMap> MakeClusterUseMap(int64_t clusterCount) const;
  std::deque<CFileNode*>& Queue() { return queue_; }
  std::map<uint32_t, CFileNode*>& DirectoryMap() { return directoryMap_; }
  bool WasVisited(uint32_t cluster) const { return visited_.count(cluster) != 0; }
  const FATBuildSetup& Setup() const { return setup_; }

 private:
  struct Batch {
    std::vector<uint32_t> clusters;
    uint32_t next = 0;
  };
  Batch GatherBatch(uint32_t first) const;
  uint32_t NextCluster(uint32_t cluster) const;
  bool FirstBatchFits(ByteSpan data, bool isRoot) const;
  void CapSizeToExtents(CFileNode* node, CFATFileProperties& props) const;
  struct SectorsRead {
    int64_t readable = 0;
    bool firstLost = false;  // the first sector could not be read (it holds zeros)
  };
  SectorsRead ReadDirectorySectors(uint8_t* out, int64_t start, int64_t sectors) const;
  void MakeNode(ByteSpan buffer, std::optional<size_t> lfnBegin, size_t offset, const FATDirEntry& entry,
                CFileNode* dir, bool stopAtInvalid);
  void AddFile(CFileNode* dir, TreePtr node, CFATFileProperties* props);
  ParseResult ParseBuffer(ByteSpan buffer, CFileNode* dir, std::optional<uint32_t> dirCluster,
                          bool stopAtInvalid);
  void RecheckGuess(CFATFileProperties& props);
  void RecheckPendingGuesses();
  void AddDirectory(CFileNode* dir, TreePtr node, CFATFileProperties* props, bool orphanMode);
  bool NewEntryWins(CFATFileProperties& existing, CFATFileProperties& incoming) const;
  bool ReadQueued();
  bool InheritsDeletion(CFileNode* dir, const FATDirEntry& e) const;

  FATBuildSetup setup_;
  uint8_t state_ = 0;
  std::map<uint32_t, CFileNode*> directoryMap_;
  std::unordered_set<uint32_t> visited_;
  ClusterUseBits useBits_;
  std::deque<CFileNode*> queue_;
  OwnedNode<CFileSystemNode> root_;
  // Deleted files of the buffer being parsed whose guess waits for its check. Each check reads
  // only the device and the FAT and writes only its own file's extents, so they run in any
  // order, on both threads.
  std::vector<CFATFileProperties*> pendingRechecks_;
  HelperThread rechecker_;
  // setup_.device with its reads serialised, once the rechecks run on two threads.
  std::unique_ptr<LockedDev> sharedDevice_;
};

}  // namespace velmora
