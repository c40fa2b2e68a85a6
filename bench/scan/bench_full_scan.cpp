// bench_full_scan [--rounds N] [--gib N] [--mode NAME] [IMAGE]: the whole-device scan with every controller
// (FAT, NTFS and RAW with all types; also with all of them on one thread), and with the
// file-system or the RAW controllers alone, side by side with plain sequential reading of the
// same image in the same run.
//
// Without IMAGE a mixed image (2 GiB unless --gib says otherwise) is made once in the build
// folder: the corpus files repeated, seeded random data and zeros. The measurements alternate
// round by round so that each sees the same page cache; the best round of each is reported,
// with the ratio of its throughput to plain reading and the process's peak memory. --mode
// (repeatable) keeps only the named measurements ("full scan", "--raw-only", ...), for a
// profiler.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/scan_and_build_flow.h"
#include "mixed_image.h"
#include "peak_memory.h"
#include "raw/raw_type_catalogue.h"
#include "scan/intelligent_search_controller.h"
#include "scan/raw_file_info.h"
#include "scan/run_intelligent_search.h"
#include "scan/scan_context.h"
#include "storage/devices/source_open.h"

namespace velmora::bench {
namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

double PlainRead(IStorageDev& device) {
  std::vector<uint8_t> buffer(static_cast<size_t>(SCAN_CHUNK_SECTORS * SECTOR_SIZE));
  const int64_t sectors = device.GetSectorCount();
  uint64_t sum = 0;
  const auto start = Clock::now();
  for (int64_t s = 0; s < sectors; s += SCAN_CHUNK_SECTORS) {
    const int64_t count = std::min<int64_t>(SCAN_CHUNK_SECTORS, sectors - s);
    device.ReadSectors(buffer.data(), s, count);
    sum += buffer[0];
  }
  const double seconds = Seconds(start);
  if (sum == 1) std::puts("");  // keeps the reads from being optimised away
  return seconds;
}

struct Mode {
  const char* name;
  bool fileSystems;
  bool raw;
  bool parallel;  // RAW carving on the second core
};

constexpr Mode kModes[] = {
    {"full scan", true, true, true},
    {"full serial", true, true, false},
    {"--no-raw", true, false, true},
    {"--raw-only", false, true, true},
};

struct ScanFigures {
  double seconds = 0;
  size_t candidates = 0;
  size_t carved = 0;
};

ScanFigures Scan(IStorageDev& device, const Mode& mode) {
  ScanOptions options;
  options.rawEnabled = mode.raw ? 1 : 0;
  options.rawOnly = mode.fileSystems ? 0 : 1;
  options.rawTypeIds = RawTypeCatalogue::Instance().AllTypeIds();
  ScanContext context(options);
  ControllerList controllers = MakeScanControllers(context);
  std::vector<IFileSystemSearchController*> borrowed;
  for (const auto& c : controllers) borrowed.push_back(c.get());
  CRawResultSet rawResults;
  CIntelligentSearchController::SetResultSinkAll(borrowed, &rawResults);
  SearchedPartitionList found;
  const auto start = Clock::now();
  RunIntelligentSearch(&device, borrowed, &found, nullptr, mode.parallel);
  ScanFigures figures;
  figures.seconds = Seconds(start);
  figures.candidates = found.size();
  figures.carved = rawResults.Size();
  return figures;
}

bool Wanted(const std::vector<std::string>& only, const char* name) {
  return only.empty() || std::find(only.begin(), only.end(), name) != only.end();
}

double Rate(int64_t bytes, double seconds) {
  return seconds > 0 ? static_cast<double>(bytes) / 1e6 / seconds : 0;
}

int Main(int argc, char** argv) {
  int rounds = 3;
  int64_t gib = 2;
  std::string image;
  std::vector<std::string> only;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--mode" && i + 1 < argc) {
      only.emplace_back(argv[++i]);
    } else if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--gib" && i + 1 < argc) {
      gib = std::max(1, std::atoi(argv[++i]));
    } else {
      image = arg;
    }
  }
  if (image.empty()) {
    image = std::string(VELMORA_BINARY_DIR) + "/bench_full_scan_" + std::to_string(gib) + "g.img";
    std::printf("image %s (%lld GiB of corpus files, random data and zeros; made once)\n", image.c_str(),
                static_cast<long long>(gib));
    std::fflush(stdout);
    const std::string error = EnsureMixedImage(image, gib << 30);
    if (!error.empty()) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
  }
  SourceOpenResult opened = OpenSource(image);
  if (!opened.ok) {
    std::fprintf(stderr, "%s\n", opened.message.c_str());
    return 1;
  }
  IStorageDev& device = *opened.source.device;
  const int64_t bytes = device.GetSectorCount() * SECTOR_SIZE;
  std::printf("%.1f MB, %d rounds\n", static_cast<double>(bytes) / 1e6, rounds);

  double bestPlain = 1e30;
  std::vector<double> best(std::size(kModes), 1e30);
  std::vector<ScanFigures> last(std::size(kModes));
  int64_t fullScanPeakKiB = 0;
  for (int round = 1; round <= rounds; ++round) {
    const double plain = PlainRead(device);
    bestPlain = std::min(bestPlain, plain);
    std::printf("round %d: plain read %.1f MB/s", round, Rate(bytes, plain));
    for (size_t m = 0; m < std::size(kModes); ++m) {
      if (!Wanted(only, kModes[m].name)) continue;
      last[m] = Scan(device, kModes[m]);
      best[m] = std::min(best[m], last[m].seconds);
      // Peak memory only grows: read right after the first full scan, it is that scan's.
      if (round == 1 && m == 0) fullScanPeakKiB = PeakResidentKiB();
      std::printf("   %s %.1f MB/s", kModes[m].name, Rate(bytes, last[m].seconds));
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  std::printf("best plain read: %.3f s, %.1f MB/s\n", bestPlain, Rate(bytes, bestPlain));
  for (size_t m = 0; m < std::size(kModes); ++m) {
    if (!Wanted(only, kModes[m].name)) continue;
    std::printf("best %-11s: %.3f s, %.1f MB/s, %.3f of plain reading (%zu candidates, %zu carved records)\n",
                kModes[m].name, best[m], Rate(bytes, best[m]), bestPlain / best[m], last[m].candidates,
                last[m].carved);
  }
  // Without the full scan among the measurements (--mode) there is only the end's figure.
  if (fullScanPeakKiB > 0)
    std::printf("peak memory: %.1f MiB after the first full scan, ",
                static_cast<double>(fullScanPeakKiB) / 1024.0);
  else
    std::printf("peak memory: ");
  std::printf("%.1f MiB at the end\n", static_cast<double>(PeakResidentKiB()) / 1024.0);
  return 0;
}

}  // namespace
}  // namespace velmora::bench

int main(int argc, char** argv) { return velmora::bench::Main(argc, argv); }
