#include "scan/intelligent_search_controller.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <system_error>
#include <thread>
#include <utility>

#include "log/log.h"
#include "scan/controller_group.h"
#include "storage/devices/storage_dev_cache.h"

namespace velmora {

namespace {

static_assert(SCAN_CHUNK_SECTORS == CACHE_BLOCK_SECTORS, "a chunk is one cache block");
// Well below the ring's 20 blocks, so that the file systems rarely wait for the reader.
constexpr size_t CARVING_LAG_CHUNKS = 4;
static_assert(CARVING_LAG_CHUNKS < CACHE_BLOCK_COUNT);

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
  ScanChunksInGroups(cache, fileSystems, side, chunkCount);
}

// The file-system controllers search chunk after chunk on the worker; carving follows on its
// thread and may fall behind by up to CARVING_LAG_CHUNKS chunks, so that neither group waits
// for the other on every chunk: where one chunk costs carving far more than the file systems
// (a stretch of compressed files), the next costs it less (zeros, random data), and the lag
// evens that out. A chunk is reported and its block handed back once both groups are done
// with it, in order, with the statistics a serial run gives after that chunk. Without its
// thread (or controllers) carving runs on the worker when its chunk is reported.
void CIntelligentSearchController::ScanChunksInGroups(
    StorageDevCache& cache, const std::vector<IFileSystemSearchController*>& fileSystems,
    ControllerGroupThread& carving, uint64_t chunkCount) {
  const auto sectorCount = static_cast<uint64_t>(cache.GetSectorCount());
  const size_t lag = carving.IsStarted() ? CARVING_LAG_CHUNKS : 1;
  struct Counted {
    SearchStatistics after;
    SearchStatistics before;
  };
  std::deque<Counted> fileSystemCounts;  // of the chunks searched and not yet reported
  SearchStatistics fileSystemRecord = *statistics_;
  uint64_t reported = 0;
  auto reportOldest = [&] {
    statistics_->ResetChunkCounters();
    ControllerGroupThread::AddDifference(statistics_.get(), fileSystemCounts.front().after,
                                         fileSystemCounts.front().before);
    fileSystemCounts.pop_front();
    carving.Collect(statistics_.get());
    ReportChunk(reported++);
    cache.ReleaseOldestBlock();
  };
  for (uint64_t i = 0; i < chunkCount; ++i) {
    if (callback_ && callback_->IsCancelled()) break;
    // The chunk's block is the (i - reported + 1)-th filled one: those before it wait for
    // carving. Without a ring (no memory for it) the controllers' reads go to the device.
    if (cache.IsReady() && !cache.WaitForFilledBlocks(static_cast<int32_t>(i - reported + 1))) {
      LogA2("scan: no cache block for chunk %llu", static_cast<unsigned long long>(i));
      break;
    }
    const uint64_t first = i * SCAN_CHUNK_SECTORS;
    const uint64_t count = std::min<uint64_t>(SCAN_CHUNK_SECTORS, sectorCount - first);
    // Carving counts from the record as it stands, its chunk counters zeroed; it only adds.
    SearchStatistics handed = *statistics_;
    handed.ResetChunkCounters();
    carving.Begin(first, count, handed);
    // The file systems count on their own record, which is a step ahead of the driver's: they
    // may also set a counter of the chunk (NTFS: the chunk's file records), and only a record
    // that has seen exactly their earlier chunks gives the difference that set leaves.
    // A controller that throws loses this chunk, and so do the controllers after it in its
    // group; the other group's work on the chunk stands.
    fileSystemRecord.ResetChunkCounters();
    Counted counted{fileSystemRecord, fileSystemRecord};
    SearchChunkInGroup(fileSystems, first, count, &fileSystemRecord);
    counted.after = fileSystemRecord;
    fileSystemCounts.push_back(counted);
    while (carving.Pending() >= lag) reportOldest();
  }
  while (carving.Pending() > 0) reportOldest();
}

void CIntelligentSearchController::ReportChunk(uint64_t index) {
  if (!callback_) return;
  callback_->SetStatistics(statistics_.get());
  callback_->SetProgress(index);
  callback_->PumpMessages();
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
