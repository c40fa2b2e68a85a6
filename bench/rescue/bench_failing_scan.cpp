// Measures what a run of bad sectors costs the whole-device scan. A 1 GiB source is read
// through the rescue reader by the scan driver (read-ahead cache, 6144-sector chunks, one
// controller that touches every chunk's bytes), once whole and once with an unreadable
// region whose every failed request takes DELAY milliseconds, as a dying card answers.
// Prints both times, the failed requests and the sectors recorded as unreadable, beside
// the time that one try per bad sector would take.
//
//   bench_failing_scan [BAD_SECTORS] [DELAY_MS] [FIRST_BAD]
//
// Defaults: 10,000 bad sectors, 20 ms per failed request, the region starting at sector
// 1,000,001 (so that it starts and ends inside read requests, not on their edges).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <thread>
#include <vector>

#include "log/log.h"
#include "scan/chunk_view.h"
#include "scan/file_system_search_controller.h"
#include "scan/intelligent_search_controller.h"
#include "storage/devices/rescue_dev.h"

namespace velmora::bench {
namespace {

constexpr int64_t kSectors = (int64_t{1} << 30) / SECTOR_SIZE;

using Clock = std::chrono::steady_clock;

// A 1 GiB source whose sectors are made on the fly (each names itself), with a region
// whose reads fail slowly.
class SlowFailingDev : public IStorageDev {
 public:
  SlowFailingDev(int64_t badFirst, int64_t badCount, int delayMs)
      : badFirst_(badFirst), badCount_(badCount), delayMs_(delayMs) {}
  bool ReadSectors(void* buffer, int64_t start, int64_t count) override {
    if (start < 0 || count < 0 || start > kSectors || count > kSectors - start) return false;
    if (start < badFirst_ + badCount_ && start + count > badFirst_) {
      failures_.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_));
      return false;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    for (int64_t i = 0; i < count; ++i) {
      const uint64_t sector = static_cast<uint64_t>(start + i);
      std::memset(out + i * SECTOR_SIZE, static_cast<int>(sector & 0xFF), SECTOR_SIZE);
      std::memcpy(out + i * SECTOR_SIZE, &sector, sizeof sector);
    }
    return true;
  }
  int64_t GetSectorCount() override { return kSectors; }
  int GetDeviceType() override { return DEV_DISK; }
  int64_t Failures() const { return failures_.load(); }

 private:
  int64_t badFirst_;
  int64_t badCount_;
  int delayMs_;
  std::atomic<int64_t> failures_{0};
};

class TouchingController : public IFileSystemSearchController {
 public:
  void SetDevice(IStorageDev* device) override { device_ = device; }
  void SetChunkSize(int32_t) override {}
  void BeginSearch() override {}
  bool SearchChunk(uint64_t first, uint64_t count, SearchStatistics*) override {
    const auto data = view_.Get(device_, first, count);
    for (size_t i = 0; i < data.size(); i += SECTOR_SIZE) sum_ += data[i];
    bytes_ += data.size();
    return true;
  }
  void GetFoundPartitions(SearchedPartitionList&) override {}
  void SetResultSink(CRawResultSet*) override {}
  int32_t GetSearchKind() override { return SEARCH_KIND_RAW; }
  CFileNode* BuildDirectoryTree(CSearchedPartitionInfo*, IStorageDev*, int32_t, const std::vector<int32_t>*,
                                const std::vector<int32_t>*, IDIRBuildCallback*) override {
    return nullptr;
  }
  uint64_t Bytes() const { return bytes_; }

 private:
  IStorageDev* device_ = nullptr;
  ChunkView view_;
  uint64_t bytes_ = 0;
  uint64_t sum_ = 0;
};

struct Pass {
  double seconds = 0;
  uint64_t bytes = 0;
  int64_t failures = 0;
  int64_t unreadable = 0;
  size_t ranges = 0;
};

Pass Scan(int64_t badFirst, int64_t badCount, int delayMs) {
  SlowFailingDev device(badFirst, badCount, delayMs);
  CRescueDev rescue(&device);
  TouchingController controller;
  CIntelligentSearchController search;
  search.AddController(&controller);
  search.SetDevice(&rescue);
  Pass pass;
  const auto start = Clock::now();
  search.Run(nullptr);
  pass.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  pass.bytes = controller.Bytes();
  pass.failures = device.Failures();
  pass.unreadable = rescue.Unreadable().TotalSectors();
  pass.ranges = rescue.Unreadable().Ranges().size();
  return pass;
}

int Run(int argc, char** argv) {
  const int64_t bad = argc > 1 ? std::max<int64_t>(0, std::atoll(argv[1])) : 10000;
  const int delayMs = argc > 2 ? std::max(0, std::atoi(argv[2])) : 20;
  const int64_t first = argc > 3 ? std::max<int64_t>(0, std::atoll(argv[3])) : 1000001;
  InitLog("", 0, LOG_KIND_NONE);
  std::printf("1 GiB source, %lld unreadable sectors from %lld, %d ms per failed request\n",
              static_cast<long long>(bad), static_cast<long long>(first), delayMs);
  const Pass clean = Scan(first, 0, delayMs);
  const Pass failing = Scan(first, bad, delayMs);
  if (clean.bytes != failing.bytes) {
    std::fprintf(stderr, "bench_failing_scan: the passes scanned %llu and %llu bytes\n",
                 static_cast<unsigned long long>(clean.bytes),
                 static_cast<unsigned long long>(failing.bytes));
    return 1;
  }
  std::printf("scan without the region: %8.2f s\n", clean.seconds);
  std::printf(
      "scan with the region:    %8.2f s (%lld failed requests, %lld sectors in %zu ranges recorded)\n",
      failing.seconds, static_cast<long long>(failing.failures), static_cast<long long>(failing.unreadable),
      failing.ranges);
  std::printf("the region cost:         %8.2f s (one try per bad sector: %.0f s)\n",
              failing.seconds - clean.seconds, static_cast<double>(bad) * delayMs / 1000.0);
  return 0;
}

}  // namespace
}  // namespace velmora::bench

int main(int argc, char** argv) { return velmora::bench::Run(argc, argv); }
