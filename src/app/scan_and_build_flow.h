// The one recovery flow: from a selected device to one root holding every tree that was
// built. Chooses the controllers, runs the whole-device scan once, matches the candidates to
// the volumes the user can see, lets the matching controllers build their trees and falls back
// to the carved files when nothing matches.
#pragma once

#include <memory>
#include <vector>

#include "app/file_verdicts.h"
#include "app/volume_entry.h"
#include "filetree/file_node.h"
#include "scan/file_system_search_controller.h"
#include "scan/search_statistics.h"
#include "scan/searched_partition_info.h"

namespace velmora {

class CRawResultSet;
class IDIRBuildCallback;
class IIntelligentSearchCallback;
class IScanSessionHook;
class IStorageDev;
class ScanContext;
struct ScanOptions;

using ControllerList = std::vector<std::unique_ptr<IFileSystemSearchController>>;

// Unless the context's options say rawOnly, a FAT, an NTFS and an exFAT controller (those
// that this build has); then, when rawEnabled, the RAW controller. The controllers keep
// `context`, which must outlive them.
ControllerList MakeScanControllers(ScanContext& context);

// The progress displays of the flow's two kinds of long work.
class IScanFlowProgress {
 public:
  virtual ~IScanFlowProgress() = default;
  virtual IIntelligentSearchCallback* ScanCallback() = 0;
  virtual IDIRBuildCallback* BuildCallback() = 0;
};

struct ScanAndBuildRequest {
  IStorageDev* device = nullptr;  // the selected volume's own device, or the whole disk
  // The selected volume (one entry), or every volume listed on the selected disk.
  std::vector<VolumeEntry> volumes;
  bool prune = false;  // drop files whose extension is no selected RAW type
  // Also build the pre-selected candidates that match no listed volume (a card whose
  // partition table or boot sector is gone).
  bool buildUnmatched = false;
  // Judge by the tree only and leave the files' content checks (the reading part) to the
  // caller, which runs them while the user browses: those files have no verdict yet.
  bool checkContentLater = false;
  // False when the user switched the content checks off: the files the tree alone cannot judge
  // are unchecked, and none is read for its verdict.
  bool contentChecks = true;
  // The selected volume is one that no partition table lists (a deleted partition the search
  // found): its tree is marked found, as it is when the whole disk is scanned.
  bool volumeFound = false;
  // A saved scan to use instead of scanning, or to save this scan into (may be null).
  IScanSessionHook* session = nullptr;
};

// A snapshot of one candidate for reporting.
struct CandidateSummary {
  int32_t fileSystemType = 7;
  uint64_t startSector = 0;
  uint64_t sectorCount = 0;
  double score = 0;
  bool selected = false;
};

struct ScanAndBuildResult {
  TreePtr root;  // "Root", children in build order; null when a tree build was cancelled
  SearchStatistics statistics;
  std::vector<CandidateSummary> candidates;
  double scanSeconds = 0;
  bool scanCompleted = false;  // false when the scan was cancelled part way
  bool scanned = true;         // false when a saved scan was used instead
  uint64_t sectorsRead = 0;    // sectors the scan searched, from the first on
  bool buildCancelled = false;
  // Trees of volumes rebuilt because the source lists no volume at all (no partition table
  // and no file system at its first sector).
  int32_t rebuiltWithoutTable = 0;
  // Trees of volumes that the scan found where no listed volume lies (a deleted partition,
  // a lost logical one), or that overlap listed ones and were built on request.
  int32_t rebuiltUnlisted = 0;
  // Of those, the old FAT volumes of listed volumes that were formatted over them with another
  // file system (rebuilt from the folders the format left).
  int32_t rebuiltFormattedOver = 0;
  // Files whose data lies in sectors the device could not read (marked `damaged`).
  uint64_t damagedFiles = 0;
  // How many files each verdict got (the verdicts are on the nodes).
  VerdictCounts verdicts;
};

// When `request.volumes` is empty the source lists nothing to match, and every pre-selected
// candidate is built as with `buildUnmatched`. `context` is the one `controllers` were made
// with; its options steer the steps after the tree builds too.
ScanAndBuildResult BuildRootFileNode(ScanContext& context, const ScanAndBuildRequest& request,
                                     ControllerList controllers, IScanFlowProgress* progress);

// The candidates to open, in order, for the selected volume or the volumes of the selected
// disk: same file system, a size within 128 sectors, and the same start (0 on a volume's own
// device). On a disk, the pre-selected candidates that share no sector with a listed volume
// follow, then the old FAT volume of a listed volume of another file system that was formatted
// over it (OldFatVolumesInsideListedVolumes). With `includeUnmatched` the pre-selected
// candidates that match no volume follow.
std::vector<CSearchedPartitionInfo*> ChooseMatchingPartitions(const SearchedPartitionList& found,
                                                              const std::vector<VolumeEntry>& volumes,
                                                              bool deviceIsVolume, int64_t deviceSectors,
                                                              bool includeUnmatched);

// The "Raw Files" tree of every carved file, or null when the options switch carving off.
CFileNode* BuildRawOnlyTree(const ScanOptions& options, const CRawResultSet& results,
                            IDIRBuildCallback* progress);

}  // namespace velmora
