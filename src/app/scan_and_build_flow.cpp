#include "app/scan_and_build_flow.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <utility>

#include "app/drop_raw_copies.h"
#include "app/prune_to_known_types.h"
#include "app/reformatted_volumes.h"
#include "app/scan_session_hook.h"
#include "app/unlisted_volumes.h"
#include "filetree/damaged_files.h"
#include "filetree/file_flags.h"
#include "filetree/file_system_node.h"
#include "filetree/my_file_properties.h"
#include "filetree/size_caps.h"
#include "raw/raw_tree_builder.h"
#include "scan/dir_build_callback.h"
#include "scan/intelligent_search_callback.h"
#include "scan/intelligent_search_controller.h"
#include "scan/raw_file_info.h"
#include "scan/run_intelligent_search.h"
#include "scan/scan_context.h"
#include "scanners/fat/add_fat32_start_candidates.h"
#include "storage/devices/storage_dev.h"
#include "storage/tables/file_system_type.h"

namespace velmora {
namespace {

// A found partition matches a volume when their sizes differ by at most this many sectors.
constexpr int64_t MATCH_SECTOR_SLACK = 128;

// Passes every call on, and keeps the last statistics and whether the scan was stopped.
class RecordingScanCallback : public IIntelligentSearchCallback {
 public:
  // `inner` may be null, and the scan then runs without progress or a way to cancel. It is
  // borrowed and must outlive this object.
  explicit RecordingScanCallback(IIntelligentSearchCallback* inner) : inner_(inner) {}
  void SetProgress(uint64_t chunk) override {
    // Chunks are numbered from 0, so a report of chunk 7 means 8 are done. The maximum keeps the
    // count from falling if a lower number is reported later.
    chunksDone_ = std::max(chunksDone_, chunk + 1);
    if (inner_) inner_->SetProgress(chunk);
  }
  void SetRange(uint64_t first, uint64_t last) override {
    if (inner_) inner_->SetRange(first, last);
  }
  bool IsCancelled() override {
    // Once seen, a cancel sticks, even if the inner callback later answers false.
    if (inner_ && inner_->IsCancelled()) cancelled_ = true;
    return cancelled_;
  }
  void PumpMessages() override {
    if (inner_) inner_->PumpMessages();
  }
  // Answers from the copy kept here without asking the inner callback.
  void GetStatistics(SearchStatistics* out) override { *out = statistics_; }
  void SetStatistics(const SearchStatistics* in) override {
    statistics_ = *in;
    if (inner_) inner_->SetStatistics(in);
  }

  const SearchStatistics& Statistics() const { return statistics_; }
  bool Cancelled() const { return cancelled_; }
  // Chunks the scan finished; the pass reports each one after its sectors were searched.
  uint64_t ChunksDone() const { return chunksDone_; }

 private:
  IIntelligentSearchCallback* inner_;
  uint64_t chunksDone_ = 0;
  SearchStatistics statistics_;
  bool cancelled_ = false;
};

// The difference counts in both directions: 1000000 matches 1000128 but not 1000129.
bool SizesMatch(uint64_t a, int64_t b) {
  return std::llabs(static_cast<long long>(a) - b) <= MATCH_SECTOR_SLACK;
}

// Whether a chosen candidate is the listed volume itself rather than one the scan found. On a
// volume's own device that is the candidate at its first sector.
bool IsListedVolume(const CSearchedPartitionInfo& p, const std::vector<VolumeEntry>& volumes,
                    bool deviceIsVolume) {
  if (deviceIsVolume)
    return p.startSector == 0 && !volumes.empty() && p.fileSystemType == volumes.front().fileSystemType;
  return MatchesListedVolume(p, volumes, MATCH_SECTOR_SLACK);
}

// Must be a CFileSystemNode, because BuildRootFileNode casts the root back to that type to recount
// the check counters.
CFileSystemNode* MakeResultRoot() {
  auto* root = new CFileSystemNode();
  root->SetProperties(new CMyFileProperties(u"Root", ATTR_DIRECTORY));
  return root;
}

// The raw pointers stay valid only while `controllers` holds its objects.
std::vector<IFileSystemSearchController*> Borrow(const ControllerList& controllers) {
  std::vector<IFileSystemSearchController*> list;
  for (const auto& c : controllers) list.push_back(c.get());
  return list;
}

}  // namespace

std::vector<CSearchedPartitionInfo*> ChooseMatchingPartitions(const SearchedPartitionList& found,
                                                              const std::vector<VolumeEntry>& volumes,
                                                              bool deviceIsVolume, int64_t deviceSectors,
                                                              bool includeUnmatched) {
  std::vector<CSearchedPartitionInfo*> chosen;
  auto isChosen = [&](const CSearchedPartitionInfo* p) {
    for (auto* c : chosen) {
      if (c == p) return true;
    }
    return false;
  };
  if (deviceIsVolume) {
    if (!volumes.empty()) {
      // A volume whose source was cut short is larger than its device, which maps only the
      // sectors that exist; its entry keeps the volume's own size.
      const int64_t volumeSectors = std::max(deviceSectors, volumes.front().sectorCount);
      for (const auto& p : found) {
        if (p->fileSystemType == volumes.front().fileSystemType &&
            SizesMatch(p->sectorCount, volumeSectors) && p->startSector == 0) {
          chosen.push_back(p.get());
          break;
        }
      }
    }
  } else {
    for (const auto& v : volumes) {
      for (const auto& p : found) {
        if (p->fileSystemType == v.fileSystemType && SizesMatch(p->sectorCount, v.sectorCount) &&
            p->startSector == static_cast<uint64_t>(v.startSector) && !isChosen(p.get())) {
          chosen.push_back(p.get());
        }
      }
    }
    // A volume in space that no listed volume covers is one the table lost; it is built
    // like a listed one.
    if (!volumes.empty()) {
      for (const auto& p : found) {
        if (p->selected && !isChosen(p.get()) && LiesOutsideListedVolumes(*p, volumes))
          chosen.push_back(p.get());
      }
    }
  }
  // The old FAT volume of a card formatted again with another file system, from the folders
  // the format left.
  if (!volumes.empty()) {
    for (CSearchedPartitionInfo* p :
         OldFatVolumesInsideListedVolumes(found, volumes, deviceIsVolume, deviceSectors)) {
      if (!isChosen(p)) chosen.push_back(p);
    }
  }
  if (includeUnmatched) {
    for (const auto& p : found) {
      if (p->selected && !isChosen(p.get())) chosen.push_back(p.get());
    }
  }
  return chosen;
}

CFileNode* BuildRawOnlyTree(const ScanOptions& options, const CRawResultSet& results,
                            IDIRBuildCallback* progress) {
  auto iterator = results.MakeIterator();
  CRawTreeBuilder builder(options);
  return builder.Build(&iterator, nullptr, progress, true);
}

ScanAndBuildResult BuildRootFileNode(ScanContext& context, const ScanAndBuildRequest& request,
                                     ControllerList controllers, IScanFlowProgress* progress) {
  const ScanOptions& options = context.Options();
  // The run owns its controllers until it returns.
  const ControllerList owned = std::move(controllers);
  ScanAndBuildResult result;
  CRawResultSet rawResults;
  const auto borrowed = Borrow(owned);
  CIntelligentSearchController::SetResultSinkAll(borrowed, &rawResults);

  SearchedPartitionList found;
  if (!request.session || !request.session->Restore(request.device, borrowed, &found, &rawResults, &result)) {
    RecordingScanCallback scanCallback(progress ? progress->ScanCallback() : nullptr);
    const auto started = std::chrono::steady_clock::now();
    RunIntelligentSearch(request.device, borrowed, &found, &scanCallback);
    result.scanSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    result.statistics = scanCallback.Statistics();
    result.scanCompleted = !scanCallback.Cancelled();
    const auto deviceSectors = static_cast<uint64_t>(std::max<int64_t>(request.device->GetSectorCount(), 0));
    result.sectorsRead =
        std::min(deviceSectors, scanCallback.ChunksDone() * static_cast<uint64_t>(SCAN_CHUNK_SECTORS));
    if (request.session) request.session->Save(borrowed, found, rawResults, result);
  }
  for (const auto& p : found) {
    result.candidates.push_back(
        {p->fileSystemType, p->startSector, p->sectorCount, p->score, p->selected != 0});
  }

  TreePtr root(MakeResultRoot());
  const bool deviceIsVolume = request.device->GetDeviceType() != DEV_DISK;
  // A source without any listed volume (its partition table and the boot sector at its
  // first sector are gone) has nothing the candidates could match; leaving them unbuilt
  // would give back only carved files without names although the scan found the volumes.
  const bool nothingListed = request.volumes.empty();
  const auto chosen =
      ChooseMatchingPartitions(found, request.volumes, deviceIsVolume, request.device->GetSectorCount(),
                               request.buildUnmatched || nothingListed);
  const auto formattedOver = nothingListed
                                 ? std::vector<CSearchedPartitionInfo*>{}
                                 : OldFatVolumesInsideListedVolumes(found, request.volumes, deviceIsVolume,
                                                                    request.device->GetSectorCount());
  IDIRBuildCallback* buildCallback = progress ? progress->BuildCallback() : nullptr;
  if (chosen.empty()) {
    if (CFileNode* raw = BuildRawOnlyTree(options, rawResults, buildCallback)) root->AppendChild(raw);
  }
  int32_t ordinal = 0;
  for (CSearchedPartitionInfo* partition : chosen) {
    CFileNode* tree = CIntelligentSearchController::BuildTreeFor(borrowed, partition, request.device,
                                                                 ordinal++, buildCallback);
    if (buildCallback && buildCallback->IsStopRequested()) {
      if (tree) DeleteTree(tree);
      result.buildCancelled = true;
      return result;  // a cancelled build discards every tree of the run
    }
    if (!tree) continue;
    // Candidates first: a carved file that a candidate stands for is dropped from "Raw Files"
    // with the other copies of deleted files.
    if (tree->GetFileSystemType() == FS_FAT32)
      AddFat32StartCandidates(tree, *partition, rawResults, options.rawTypeIds);
    DropRawCopiesOfDeletedFiles(tree);
    if (request.prune && !PruneToKnownTypes(tree, options.rawTypeIds)) {
      DeleteTree(tree);
      continue;
    }
    root->AppendChild(tree);
    if (nothingListed) {
      ++result.rebuiltWithoutTable;
    } else if (!IsListedVolume(*partition, request.volumes, deviceIsVolume)) {
      ++result.rebuiltUnlisted;
      if (std::find(formattedOver.begin(), formattedOver.end(), partition) != formattedOver.end())
        ++result.rebuiltFormattedOver;
    }
    if (request.volumeFound || nothingListed ||
        !IsListedVolume(*partition, request.volumes, deviceIsVolume)) {
      static_cast<CFileSystemNode*>(tree)->found = true;
    }
  }
  // Sizes first: the check counters and the free-space check add them up.
  CapFileSizes(root.get(), request.device->GetSectorCount());
  static_cast<CFileSystemNode*>(root.get())->RecountCheckCounters();
  result.damagedFiles = MarkDamagedFiles(root.get(), request.device);
  // Once the damaged marks are set: every file's verdict, kept on its node for the browser,
  // preview and saving.
  if (!request.contentChecks) {
    FileVerdicts byTree;
    for (CFileNode* unjudged : JudgeByTree(root.get(), byTree))
      byTree.Set(unjudged, {FileVerdict::Unchecked, ChecksOffReason()});
    result.verdicts = byTree.Counts();
  } else if (request.checkContentLater) {
    FileVerdicts byTree;
    JudgeByTree(root.get(), byTree);
    result.verdicts = byTree.Counts();
  } else {
    result.verdicts = ComputeFileVerdicts(root.get(), request.device).Counts();
  }
  result.root = std::move(root);
  return result;
}

}  // namespace velmora
