// Measures what the read-ahead cache costs a whole-device scan. With the image in the page
// cache, it times in turn a plain sequential read of the image in 3 MiB blocks and the full
// scan driver (read-ahead cache, 6144-sector chunks) with one controller that touches every
// chunk's bytes, and prints both throughputs and their ratio.
//
//   bench_cache_scan [IMAGE] [ROUNDS] [STRIDE]
//
// The controller reads one byte every STRIDE bytes of each chunk (default 512: the first
// byte of every sector, as a per-sector signature check does; 64 reads every cache line).
// An empty IMAGE argument ("") takes the default image.
// Without IMAGE a 1 GiB image of mixed random and zero content is made once in the build
// directory and reused.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "log/log.h"
#include "platform/device_handle.h"
#include "scan/chunk_view.h"
#include "scan/file_system_search_controller.h"
#include "scan/intelligent_search_controller.h"
#include "storage/devices/disk_dev.h"
#include "storage/devices/storage_dev_cache.h"

namespace velmora::bench {
namespace {

constexpr uint64_t kImageBytes = 1ULL << 30;
constexpr size_t kPlainBlock = static_cast<size_t>(CACHE_BLOCK_BYTES);  // 3 MiB, as the cache reads
constexpr size_t kStretch = 1 << 20;  // content alternates in 1 MiB stretches
constexpr int kDefaultRounds = 5;

using Clock = std::chrono::steady_clock;

// Random stretches with zero stretches between them (every third one), like a card that is
// partly written.
bool MakeImage(const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  std::vector<uint64_t> stretch(kStretch / sizeof(uint64_t));
  uint64_t state = 0x9E3779B97F4A7C15ULL;
  for (uint64_t done = 0, index = 0; done < kImageBytes; done += kStretch, ++index) {
    if (index % 3 == 2) {
      std::fill(stretch.begin(), stretch.end(), 0);
    } else {
      for (uint64_t& word : stretch) {  // xorshift64
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        word = state;
      }
    }
    out.write(reinterpret_cast<const char*>(stretch.data()), static_cast<std::streamsize>(kStretch));
  }
  return static_cast<bool>(out.flush());
}

constexpr size_t kDefaultStride = static_cast<size_t>(SECTOR_SIZE);

// Reads the data, so the chunk really reaches the controller.
uint64_t Touch(std::span<const uint8_t> data, size_t stride) {
  uint64_t sum = 0;
  for (size_t i = 0; i < data.size(); i += stride) sum += data[i];
  return sum;
}

// Returns the bytes read, 0 on a failed read.
uint64_t PlainRead(const std::string& path) {
  int error = 0;
  auto handle = platform::OpenDeviceHandle(path, &error);
  if (!handle) return 0;
  const uint64_t length = handle->GetLength().value_or(0);
  std::vector<uint8_t> buffer(kPlainBlock);
  uint64_t offset = 0;
  while (offset < length) {
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(kPlainBlock, length - offset));
    if (!handle->ReadAt(buffer.data(), piece, offset)) return 0;
    offset += piece;
  }
  return offset;
}

class TouchingController : public IFileSystemSearchController {
 public:
  explicit TouchingController(size_t stride) : stride_(stride) {}
  void SetDevice(IStorageDev* device) override { device_ = device; }
  void SetChunkSize(int32_t) override {}
  void BeginSearch() override {}
  bool SearchChunk(uint64_t first, uint64_t count, SearchStatistics*) override {
    const auto data = view_.Get(device_, first, count);
    sum_ += Touch(data, stride_);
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
  uint64_t Sum() const { return sum_; }

 private:
  size_t stride_;
  IStorageDev* device_ = nullptr;
  ChunkView view_;
  uint64_t bytes_ = 0;
  uint64_t sum_ = 0;
};

uint64_t CachedScan(const std::string& path, size_t stride, uint64_t* sum) {
  CDiskDev device(path);
  if (device.GetSectorCount() <= 0) return 0;
  TouchingController controller(stride);
  CIntelligentSearchController search;
  search.AddController(&controller);
  search.SetDevice(&device);
  if (!search.Run(nullptr)) return 0;
  *sum += controller.Sum();
  return controller.Bytes();
}

double MegabytesPerSecond(uint64_t bytes, double seconds) {
  return seconds > 0 ? bytes / 1e6 / seconds : 0.0;
}

template <typename Pass>
double Timed(Pass pass, uint64_t* bytes) {
  const auto start = Clock::now();
  *bytes = pass();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

int Run(int argc, char** argv) {
  const bool ownImage = argc <= 1 || argv[1][0] == '\0';
  const std::string path = ownImage ? std::string(VELMORA_BINARY_DIR) + "/bench_cache_scan.img" : argv[1];
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : kDefaultRounds;
  const size_t stride = argc > 3 ? static_cast<size_t>(std::max(1, std::atoi(argv[3]))) : kDefaultStride;
  if (ownImage) {
    std::error_code ec;
    if (std::filesystem::file_size(path, ec) != kImageBytes) {
      std::printf("making %s (1 GiB)...\n", path.c_str());
      if (!MakeImage(path)) {
        std::fprintf(stderr, "bench_cache_scan: cannot write %s\n", path.c_str());
        return 1;
      }
    }
  }
  InitLog("", 0, LOG_KIND_NONE);
  if (PlainRead(path) == 0) {  // warms the page cache
    std::fprintf(stderr, "bench_cache_scan: cannot read %s\n", path.c_str());
    return 1;
  }
  double plainSeconds = 0, cacheSeconds = 0;
  uint64_t plainBytes = 0, cacheBytes = 0, sum = 0;
  std::printf("touching 1 byte in %zu\n%-6s %14s %14s\n", stride, "round", "plain MB/s", "cache MB/s");
  for (int round = 1; round <= rounds; ++round) {
    uint64_t plain = 0, cached = 0;
    const double p = Timed([&] { return PlainRead(path); }, &plain);
    const double c = Timed([&] { return CachedScan(path, stride, &sum); }, &cached);
    if (plain == 0 || cached != plain) {
      std::fprintf(stderr, "bench_cache_scan: passes read %llu and %llu bytes\n",
                   static_cast<unsigned long long>(plain), static_cast<unsigned long long>(cached));
      return 1;
    }
    std::printf("%-6d %14.0f %14.0f\n", round, MegabytesPerSecond(plain, p), MegabytesPerSecond(cached, c));
    plainSeconds += p;
    cacheSeconds += c;
    plainBytes += plain;
    cacheBytes += cached;
  }
  const double plainRate = MegabytesPerSecond(plainBytes, plainSeconds);
  const double cacheRate = MegabytesPerSecond(cacheBytes, cacheSeconds);
  std::printf("plain read: %.0f MB/s\ncache scan: %.0f MB/s\nratio cache/plain: %.3f (target >= 0.9)\n",
              plainRate, cacheRate, plainRate > 0 ? cacheRate / plainRate : 0.0);
  std::printf("(checksum %llu)\n", static_cast<unsigned long long>(sum));
  return 0;
}

}  // namespace
}  // namespace velmora::bench

int main(int argc, char** argv) { return velmora::bench::Run(argc, argv); }
