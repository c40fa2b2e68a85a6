// Measures the exFAT recovery of a large card: the whole-device scan and the tree build, each
// with its wall time and the process's peak memory, and how many files came back.
//
//   bench_exfat_scan [IMAGE] [--no-raw]
//
// Without IMAGE (or with "") tools/make_exfat_many_files.sh makes a 512 MiB exFAT image with
// 100,000 small files in 420 folders, some deleted, in the build directory once; later runs
// reuse it. --no-raw leaves the carving controller out. Compare with bench_fat_scan, which
// measures the same layout on FAT32.
#include "scan_phases.h"

int main(int argc, char** argv) {
  return velmora::bench::RunScanBenchmark(argc, argv, "exFAT scan",
                                          VELMORA_SOURCE_DIR "/tools/make_exfat_many_files.sh",
                                          VELMORA_BINARY_DIR "/bench_exfat_many_files.img");
}
