// Measures the NTFS recovery of a volume with many files: the whole-device scan and the tree
// build, each with its wall time and the process's peak memory, and how many files came back.
//
//   bench_ntfs_scan [IMAGE] [--no-raw]
//
// Without IMAGE (or with "") tools/make_ntfs_many_files.sh makes a 1 GiB NTFS image with
// 100,000 small files in 420 folders, some deleted, in the build directory once (through an
// ntfs-3g mount: run as root the first time; it takes minutes); later runs reuse it.
// --no-raw leaves the carving controller out.
#include "scan_phases.h"

int main(int argc, char** argv) {
  return velmora::bench::RunScanBenchmark(argc, argv, "NTFS scan",
                                          VELMORA_SOURCE_DIR "/tools/make_ntfs_many_files.sh",
                                          VELMORA_BINARY_DIR "/bench_ntfs_many_files.img");
}
