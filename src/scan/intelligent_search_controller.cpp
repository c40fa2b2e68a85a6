#include "scan/intelligent_search_controller.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

#include "log/log.h"
#include "scan/controller_group.h"
#include "storage/storage_dev_cache.h"

namespace velmora {

namespace {

static_assert(SCAN_CHUNK_SECTORS == CACHE_BLOCK_SECTORS, "a chunk is one cache block");

}  // namespace

CIntelligentSearchController::CIntelligentSearchController()
    : statistics_(std::make_unique<SearchStatistics>()) {}

CIntelligentSearchController::~CIntelligentSearchController() = default;

void CIntelligentSearchController::AddController(IFileSystemSearchController* controller) {
  if (controller != nullptr) controllers_.push_back(controller);
}

void CIntelligentSearchController::SetDevice(IStorageDev* device) { device_ = device; }

bool CIntelligentSearchController::Run(IIntelligentSearchCallback* callback) {
  const auto started = std::chrono::steady_clock::now();
  callback_ = callback;
  finished_.store(false);
  std::thread worker;
  try {
    worker = std::thread(&CIntelligentSearchController::Work, this);
  } catch (const std::system_error& e) {
    LogA2("scan: cannot start the worker thread: %s", e.what());
    return false;
  }
  // Nothing to dispatch on this thread: the callback talks to its window itself.
  worker.join();
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
  LogA2("scan time: %f second", elapsed.count());
  return true;
}

void CIntelligentSearchController::Work() {
  {
    // The cache lives exactly as long as the pass; its destructor stops its reader also
    // when the pass ended early.
    StorageDevCache cache(device_);
    for (auto* controller : controllers_) controller->SetDevice(&cache);
    for (auto* controller : controllers_) controller->SetChunkSize(SCAN_CHUNK_SECTORS);
    // The RAW controller shares its measuring with a helper: on two cores the file-system
    // controllers finish their chunk well before carving does.
    for (auto* controller : controllers_) controller->SetHelperThreads(parallel_ ? 1 : 0);
    for (auto* controller : controllers_) controller->BeginSearch();
    ScanChunks(cache);
    for (auto* controller : controllers_) controller->EndSearch();
    // The cache goes away with this block: leave no controller pointing at it.
    for (auto* controller : controllers_) controller->SetDevice(device_);
  }
  finished_.store(true);
}

void CIntelligentSearchController::ScanChunks(StorageDevCache& cache) {
  // RAW carving costs the most and shares nothing with the file-system controllers while the
  // chunks pass, so it gets the second core; within each group the list order holds.
  std::vector<IFileSystemSearchController*> fileSystems;
  std::vector<IFileSystemSearchController*> carving;
  for (auto* controller : controllers_) {
    (controller->GetSearchKind() == SEARCH_KIND_RAW ? carving : fileSystems).push_back(controller);
  }
  // With one group only, it runs on the worker as it is.
  if (fileSystems.empty()) std::swap(fileSystems, carving);
  ControllerGroupThread side(carving);
  if (!carving.empty() && parallel_ && !side.Start()) LogA2("scan: carving runs on the scan's thread");

  const auto sectorCount = static_cast<uint64_t>(cache.GetSectorCount());
  const uint64_t chunkCount = (sectorCount + SCAN_CHUNK_SECTORS - 1) / SCAN_CHUNK_SECTORS;
  if (callback_) callback_->SetRange(0, chunkCount);
  for (uint64_t i = 0; i < chunkCount; ++i) {
    if (callback_ && callback_->IsCancelled()) break;
    // Without a ring (no memory for it) the controllers' reads go to the device directly.
    if (cache.IsReady() && !cache.WaitForFilledBlock()) {
      LogA2("scan: no cache block for chunk %llu", static_cast<unsigned long long>(i));
      break;
    }
    const uint64_t first = i * SCAN_CHUNK_SECTORS;
    const uint64_t count = std::min<uint64_t>(SCAN_CHUNK_SECTORS, sectorCount - first);
    statistics_->ResetChunkCounters();
    // A controller that throws loses this chunk, and so do the controllers after it in its
    // group; the other group's work on the chunk stands.
    if (carving.empty()) {
      SearchChunkInGroup(fileSystems, first, count, statistics_.get());
    } else {
      side.Begin(first, count, *statistics_);
      SearchChunkInGroup(fileSystems, first, count, statistics_.get());
      side.Collect(statistics_.get());
    }
    if (callback_) {
      callback_->SetStatistics(statistics_.get());
      callback_->SetProgress(i);
      callback_->PumpMessages();
    }
    cache.ReleaseOldestBlock();
  }
}

CFileNode* CIntelligentSearchController::BuildTreeFor(
    const std::vector<IFileSystemSearchController*>& controllers, CSearchedPartitionInfo* partition,
    IStorageDev* device, int32_t ordinal, IDIRBuildCallback* progress) {
  if (partition == nullptr) return nullptr;
  for (auto* controller : controllers) {
    if (controller != nullptr && controller->HandlesFileSystem(partition->fileSystemType)) {
      return controller->BuildDirectoryTree(partition, device, ordinal, nullptr, nullptr, progress);
    }
  }
  return nullptr;
}

void CIntelligentSearchController::SetResultSinkAll(
    const std::vector<IFileSystemSearchController*>& controllers, CRawResultSet* sink) {
  for (auto* controller : controllers) {
    if (controller != nullptr) controller->SetResultSink(sink);
  }
}

}  // namespace velmora
