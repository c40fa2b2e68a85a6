// Measures the FAT recovery of a large card: the whole-device scan and the tree build, each
// with its wall time and the process's peak memory, and how many files came back.
//
//   bench_fat_scan [IMAGE] [--no-raw]
//
// Without IMAGE (or with "") tools/make_fat_many_files.sh makes a 512 MiB FAT32 image with
// 100,000 small files in 420 folders, some deleted, in the build directory once; later runs
// reuse it. --no-raw leaves the carving controller out.
#include "scan_phases.h"

int main(int argc, char** argv) {
  return velmora::bench::RunScanBenchmark(argc, argv, "FAT scan",
                                          VELMORA_SOURCE_DIR "/tools/make_fat_many_files.sh",
                                          VELMORA_BINARY_DIR "/bench_fat_many_files.img");
}
