// The two phases of a recovery, measured apart: the whole-device scan with the flow's
// controllers, then the tree build of every candidate the scan pre-selected. Shared by the
// FAT and NTFS scan benchmarks.
#pragma once

#include <cstdint>
#include <string>

namespace velmora::bench {

struct PhaseFigures {
  double seconds = 0;
  int64_t peakKiB = 0;  // peak resident memory of the process at the end of the phase
};

// What the built trees hold. Carved files (below a "Raw Files" folder) are counted apart.
struct TreeCounts {
  int64_t files = 0;
  int64_t deletedFiles = 0;
  int64_t folders = 0;
  int64_t carvedFiles = 0;
};

struct ScanPhasesReport {
  std::string error;  // empty when both phases ran
  int64_t sectors = 0;
  PhaseFigures scan;
  PhaseFigures build;
  int32_t candidates = 0;  // found by the scan
  int32_t builtTrees = 0;  // pre-selected candidates whose tree was built
  TreeCounts counts;
};

// Scans `image` with the controllers the flow makes (every RAW type when `carve`, else no
// RAW controller) and builds the tree of each pre-selected candidate.
ScanPhasesReport RunScanPhases(const std::string& image, bool carve);

// What the image's maker wrote beside it (IMAGE.counts); -1 where it is not known.
struct MadeCounts {
  int64_t files = -1;
  int64_t folders = -1;
  int64_t deleted = -1;
};
MadeCounts ReadMadeCounts(const std::string& image);

// Runs `script IMAGE ARGS` unless IMAGE and IMAGE.counts exist already. False when it fails.
bool EnsureImage(const std::string& script, const std::string& image, const std::string& args = "");

// The figures as lines on standard output.
void PrintReport(const std::string& title, const std::string& image, const ScanPhasesReport& report,
                 const MadeCounts& made);

// The benchmark's main: [IMAGE] [--no-raw]. Without IMAGE (or with "") the image is made by
// `script` (given `scriptArgs` after the image) at `defaultImage` once and reused. With a
// `peakGoalMiB` above 0, also prints whether the peak memory of the tree build met it.
int RunScanBenchmark(int argc, char** argv, const std::string& title, const std::string& script,
                     const std::string& defaultImage, const std::string& scriptArgs = "",
                     double peakGoalMiB = 0);

}  // namespace velmora::bench
