// The driver of the whole-device scan: reads the device once, from its first sector to its
// last, through the read-ahead cache, and hands every chunk of 6144 sectors to each
// controller. The file-system controllers take a chunk in list order on the scan's worker
// while the RAW controllers take the same chunk on a second thread; the next chunk starts
// when both are done, so results, their order and the statistics are those of a serial run.
// Lives for one Run; owns only its statistics.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "scan/container_of_file_system_search_controller.h"
#include "scan/intelligent_search_callback.h"
#include "scan/search_statistics.h"

namespace velmora {

class CFileNode;
class CRawResultSet;
class IDIRBuildCallback;
class IStorageDev;
class ControllerGroupThread;
class StorageDevCache;

inline constexpr int32_t SCAN_CHUNK_SECTORS = 6144;

class CIntelligentSearchController : public IContainerofFileSystemSearchController {
 public:
  CIntelligentSearchController();
  ~CIntelligentSearchController() override;

  // Null controllers are ignored.
  void AddController(IFileSystemSearchController* controller) override;
  // The scanned device (not owned).
  void SetDevice(IStorageDev* device);
  // Whether the RAW controllers may work beside the others on a second thread (the
  // default); off, every controller runs on the worker, file-system controllers first.
  void SetParallel(bool parallel) { parallel_ = parallel; }

  // Runs the scan on a worker thread and returns when it has finished; the callback (may be
  // null) is called from the worker. False when the worker could not be started.
  bool Run(IIntelligentSearchCallback* callback);

  const SearchStatistics& GetStatistics() const { return *statistics_; }
  bool IsFinished() const { return finished_.load(); }

  // Lets the first controller that handles the partition's file system build its tree;
  // null when none does.
  static CFileNode* BuildTreeFor(const std::vector<IFileSystemSearchController*>& controllers,
                                 CSearchedPartitionInfo* partition, IStorageDev* device, int32_t ordinal,
                                 IDIRBuildCallback* progress);
  // SetResultSink(sink) on every controller that is not null.
  static void SetResultSinkAll(const std::vector<IFileSystemSearchController*>& controllers,
                               CRawResultSet* sink);

 private:
  void Work();
  void ScanChunks(StorageDevCache& cache);
  void ScanChunksInGroups(StorageDevCache& cache,
                          const std::vector<IFileSystemSearchController*>& fileSystems,
                          ControllerGroupThread& carving, uint64_t chunkCount);
  void ReportChunk(uint64_t index);

  std::vector<IFileSystemSearchController*> controllers_;
  IStorageDev* device_ = nullptr;
  std::unique_ptr<SearchStatistics> statistics_;
  IIntelligentSearchCallback* callback_ = nullptr;
  std::atomic<bool> finished_{false};
  bool parallel_ = true;
};

}  // namespace velmora
