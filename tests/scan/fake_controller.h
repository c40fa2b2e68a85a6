// A scan controller and a progress callback that record what the scan driver does with
// them, for the framework's tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "scan/chunk_view.h"
#include "scan/file_system_search_controller.h"
#include "scan/intelligent_search_callback.h"
#include "storage/devices/storage_dev.h"

namespace velmora::test {

// One SearchChunk call; the defaulted comparison lets a test compare a whole vector of these with
// the expected chunks.
struct SeenChunk {
  uint64_t first;
  uint64_t count;
  bool operator==(const SeenChunk&) const = default;
};

// Tests fill onChunk, kind, candidates, handledTypes and treeToReturn before a run and read the
// other public fields afterwards. The raw pointers kept here are borrowed; nothing in this class
// deletes them.
class FakeController : public IFileSystemSearchController {
 public:
  // A null calls turns the log off. Controllers given the same vector write into one log, which
  // shows the order of calls across them; the vector must outlive its users.
  explicit FakeController(std::string name, std::vector<std::string>* calls = nullptr)
      : name_(std::move(name)), calls_(calls) {}

  void SetDevice(IStorageDev* device) override {
    Note("SetDevice");
    device_ = device;
    // A null device is stored as -1, so the vector has one entry for each call.
    deviceTypes.push_back(device ? device->GetDeviceType() : -1);
  }
  void SetChunkSize(int32_t sectors) override {
    Note("SetChunkSize");
    chunkSize = sectors;
  }
  void BeginSearch() override { Note("BeginSearch"); }
  void EndSearch() override {
    Note("EndSearch");
    ++endCount;
  }
  // Left out of the call log, so the log does not grow with the device. The chunk is recorded
  // before the hook runs, so a chunk on which onChunk throws is still in chunks, and the exception
  // goes on to the caller. The data is fetched through view_ only when a hook is set.
  bool SearchChunk(uint64_t first, uint64_t count, SearchStatistics* stats) override {
    chunks.push_back({first, count});
    if (onChunk) onChunk(first, count, view_.Get(device_, first, count), stats);
    return true;
  }
  void GetFoundPartitions(SearchedPartitionList& list) override {
    Note("GetFoundPartitions");
    // The partitions move to the caller's list; clearing the emptied elements makes a second call
    // add nothing.
    for (auto& candidate : candidates) list.push_back(std::move(candidate));
    candidates.clear();
  }
  void SetResultSink(CRawResultSet* sink) override {
    Note("SetResultSink");
    this->sink = sink;
  }
  int32_t GetSearchKind() override { return kind; }
  // Only notes its arguments and returns treeToReturn, which is null unless a test sets it.
  CFileNode* BuildDirectoryTree(CSearchedPartitionInfo* partition, IStorageDev* device, int32_t ordinal,
                                const std::vector<int32_t>* includeTypes,
                                const std::vector<int32_t>* excludeTypes,
                                IDIRBuildCallback* /*progress*/) override {
    Note("BuildDirectoryTree");
    builtPartition = partition;
    builtDevice = device;
    builtOrdinal = ordinal;
    typeListsWereNull = includeTypes == nullptr && excludeTypes == nullptr;
    return treeToReturn;
  }
  // With handledTypes left empty the answer is false for every type.
  bool HandlesFileSystem(int32_t type) override {
    for (const int32_t t : handledTypes) {
      if (t == type) return true;
    }
    return false;
  }

  IStorageDev* Device() const { return device_; }

  std::function<void(uint64_t first, uint64_t count, std::span<const uint8_t> data, SearchStatistics* stats)>
      onChunk;
  std::vector<SeenChunk> chunks;
  std::vector<int> deviceTypes;
  int32_t kind = SEARCH_KIND_RAW;  // RAW controllers run beside the others
  int32_t chunkSize = 0;
  int endCount = 0;
  CRawResultSet* sink = nullptr;
  SearchedPartitionList candidates;
  std::vector<int32_t> handledTypes;
  CFileNode* treeToReturn = nullptr;
  CSearchedPartitionInfo* builtPartition = nullptr;
  IStorageDev* builtDevice = nullptr;
  int32_t builtOrdinal = -1;
  bool typeListsWereNull = false;

 private:
  void Note(const char* what) {
    if (calls_) calls_->push_back(name_ + "." + what);
  }

  std::string name_;
  std::vector<std::string>* calls_;
  IStorageDev* device_ = nullptr;
  ChunkView view_;
};

class FakeCallback : public IIntelligentSearchCallback {
 public:
  void SetProgress(uint64_t chunkIndex) override { progress.push_back(chunkIndex); }
  void SetRange(uint64_t first, uint64_t last) override { ranges.push_back({first, last}); }
  // Counts the call first and then compares: with a limit of 0 the first call gives 1 > 0, so
  // true; with 3 the fourth call, 4 > 3, is the first true one.
  bool IsCancelled() override { return ++cancelChecks > cancelAfterChecks; }
  void PumpMessages() override { ++pumps; }
  void GetStatistics(SearchStatistics* out) override { *out = last; }
  void SetStatistics(const SearchStatistics* in) override {
    last = *in;
    ++statisticsUpdates;
  }

  // IsCancelled answers true from its (cancelAfterChecks + 1)-th call on.
  uint64_t cancelAfterChecks = UINT64_MAX;
  uint64_t cancelChecks = 0;
  std::vector<uint64_t> progress;
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
  int pumps = 0;
  int statisticsUpdates = 0;
  SearchStatistics last;
};

// Both start fields get the same sector; a test that wants them to differ changes one afterwards.
// The caller owns the result.
inline std::unique_ptr<CSearchedPartitionInfo> MakeCandidate(uint64_t start, uint64_t count, uint64_t records,
                                                             uint64_t signatures = 0, uint64_t bonus = 0) {
  auto candidate = std::make_unique<CSearchedPartitionInfo>();
  candidate->startSector = start;
  candidate->foundStartSector = start;
  candidate->sectorCount = count;
  candidate->recordMatchCount = records;
  candidate->signatureMatchCount = signatures;
  candidate->bonusPoints = bonus;
  return candidate;
}

}  // namespace velmora::test
