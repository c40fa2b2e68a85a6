// Measures the quick lost-partition search on a large disk: wall time, how many reads it made
// and how many sectors they covered, and the volumes it found.
//
//   bench_lost_partition_search [IMAGE]
//
// Without IMAGE a sparse 64 GiB disk image is made in the build directory: the test disk
// tests/data/lostpart/aligned_mbr_zeroed.img.gz (MBR zeroed, three volumes) is written at its
// start and again 40 GiB in, and the rest is a hole. A search that read the whole disk would
// take minutes; one that reads only the proposed sectors ends in about a second.
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "partsearch/lost_partition_finder.h"
#include "storage/devices/disk_dev.h"
#include "storage/tables/file_system_type.h"

namespace {

using namespace velmora;

constexpr int64_t kDiskBytes = int64_t{64} << 30;
constexpr int64_t kSecondCopyAt = int64_t{40} << 30;

// Passes reads on and counts them.
class CountingDev : public IStorageDev {
 public:
  explicit CountingDev(IStorageDev& inner) : inner_(inner) {}
  bool ReadSectors(void* buffer, int64_t start, int64_t count) override {
    ++reads;
    sectors += count;
    return inner_.ReadSectors(buffer, start, count);
  }
  int64_t GetSectorCount() override { return inner_.GetSectorCount(); }
  int GetDeviceType() override { return inner_.GetDeviceType(); }

  std::atomic<int64_t> reads{0};
  std::atomic<int64_t> sectors{0};

 private:
  IStorageDev& inner_;
};

bool Unpack(const std::string& gz, std::vector<char>& out) {
  gzFile in = gzopen(gz.c_str(), "rb");
  if (!in) return false;
  char buffer[1 << 16];
  int n;
  while ((n = gzread(in, buffer, sizeof buffer)) > 0) out.insert(out.end(), buffer, buffer + n);
  gzclose(in);
  return n == 0;
}

bool MakeSparseDisk(const std::string& path) {
  std::vector<char> disk;
  if (!Unpack(VELMORA_SOURCE_DIR "/tests/data/lostpart/aligned_mbr_zeroed.img.gz", disk)) return false;
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(disk.data(), static_cast<std::streamsize>(disk.size()));
    out.seekp(kSecondCopyAt);
    out.write(disk.data(), static_cast<std::streamsize>(disk.size()));
    if (!out) return false;
  }
  std::filesystem::resize_file(path, kDiskBytes);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path = argc > 1 ? argv[1] : "";
  if (path.empty()) {
    path = VELMORA_BINARY_DIR "/bench_lost_partitions_64g.img";
    if (!MakeSparseDisk(path)) {
      std::fprintf(stderr, "cannot make %s\n", path.c_str());
      return 1;
    }
  }
  CDiskDev disk(path);
  if (!disk.IsOpen()) {
    std::fprintf(stderr, "cannot open %s\n", path.c_str());
    return 1;
  }
  DISK_GEOMETRY geometry;
  if (!disk.GetGeometry(geometry)) geometry = {};
  CountingDev counting(disk);
  const auto started = std::chrono::steady_clock::now();
  const LostPartitionSearchResult result =
      FindLostPartitions(&counting, geometry.tracksPerCylinder, geometry.sectorsPerTrack);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const int64_t total = disk.GetSectorCount();
  std::printf("lost-partition search: %s\n", path.c_str());
  std::printf("  disk            %" PRId64 " sectors (%.1f GiB), geometry %u x %u\n", total,
              static_cast<double>(total) * 512 / (1 << 30), geometry.tracksPerCylinder,
              geometry.sectorsPerTrack);
  std::printf("  time            %.3f s\n", seconds);
  std::printf("  reads           %" PRId64 "\n", counting.reads.load());
  std::printf("  sectors read    %" PRId64 " (%.4f%% of the disk)\n", counting.sectors.load(),
              100.0 * static_cast<double>(counting.sectors.load()) / static_cast<double>(total));
  std::printf("  volumes found   %zu\n", result.volumes.size());
  for (const auto& v : result.volumes) {
    std::printf("    %-6s at %12" PRId64 ", %10" PRId64 " sectors%s\n", GetFileSystemName(v.fileSystemType),
                v.startSector, v.sectorCount, v.FoundByBackup() ? " (backup boot sector)" : "");
  }
  return 0;
}
