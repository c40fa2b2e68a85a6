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
#include "scan_phases.h"

int main(int argc, char** argv) {
  constexpr double kGoalMiB = 256.0;
  return velmora::bench::RunScanBenchmark(argc, argv, "Scale scan, every controller",
                                          VELMORA_SOURCE_DIR "/tools/make_fat_many_files.sh",
                                          VELMORA_BINARY_DIR "/bench_scale_64g.img", "250 64G", kGoalMiB);
}
