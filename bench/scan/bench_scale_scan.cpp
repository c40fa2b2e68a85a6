// Scale: the whole-device scan with every controller and the tree build of a 64 GiB card
// holding a FAT32 volume with 100,000 files, each phase with its wall time and the process's
// peak memory. Memory must not grow with the size of the card: the goal is a peak of at most
// 256 MiB.
//
//   bench_scale_scan [IMAGE] [--no-raw]
//
// Without IMAGE (or with "") tools/make_fat_many_files.sh makes the card once in the build
// directory as a sparse 64 GiB file (mkfs.vfat's own cluster size for that size, 32 KiB), with
// its 20 top folders spread evenly over the volume; later runs reuse it. The scan reads every
// sector, holes included, so its time is that of reading 64 GiB from the page cache.
#include <cstdio>
#include <string>

#include "scan_phases.h"

namespace {

constexpr double kGoalMiB = 256.0;

}  // namespace

int main(int argc, char** argv) {
  using namespace velmora::bench;
  std::string image;
  bool carve = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--no-raw") {
      carve = false;
    } else if (image.empty()) {
      image = arg;
    } else {
      std::fprintf(stderr, "usage: %s [IMAGE] [--no-raw]\n", argv[0]);
      return 2;
    }
  }
  if (image.empty()) {
    image = VELMORA_BINARY_DIR "/bench_scale_64g.img";
    if (!EnsureImage(VELMORA_SOURCE_DIR "/tools/make_fat_many_files.sh", image, "250 64G")) {
      std::fprintf(stderr, "could not make %s\n", image.c_str());
      return 1;
    }
  }
  const ScanPhasesReport report = RunScanPhases(image, carve);
  if (!report.error.empty()) {
    std::fprintf(stderr, "%s\n", report.error.c_str());
    return 1;
  }
  PrintReport(std::string("Scale scan, every controller") + (carve ? "" : " but carving"), image, report,
              ReadMadeCounts(image));
  const double peakMiB = static_cast<double>(report.build.peakKiB) / 1024.0;
  std::printf("  peak memory    %.1f MiB, goal at most %.0f MiB: %s\n", peakMiB, kGoalMiB,
              peakMiB <= kGoalMiB ? "met" : "NOT met");
  return 0;
}
