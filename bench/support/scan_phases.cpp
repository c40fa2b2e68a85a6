/*
 * Runs a recovery on one image in two timed steps, prints the figures and turns the outcome into
 * an exit code. The benchmark entry point settles which image to use, making the default one by a
 * shell script if needed, then passes it to the scan-and-build run and the result to the printer.
 * The controllers, the candidate list and the carved records are shared by both steps, so the scan
 * has to finish before a tree can be built. Counts from a side file next to the image are printed
 * under the measured ones for comparison and do not affect the exit code.
 */
#include "scan_phases.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "app/scan_and_build_flow.h"
#include "filetree/file_flags.h"
#include "filetree/file_node.h"
#include "peak_memory.h"
#include "raw/raw_type_catalogue.h"
#include "scan/intelligent_search_controller.h"
#include "scan/raw_file_info.h"
#include "scan/run_intelligent_search.h"
#include "scan/scan_context.h"
#include "scanners/fat/add_fat32_start_candidates.h"
#include "storage/devices/source_open.h"
#include "storage/tables/file_system_type.h"

namespace velmora::bench {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Adds to `counts` without resetting it, so calling it once per tree gives totals over all trees.
// The root folder itself is not counted.
void CountTree(CFileNode* root, TreeCounts& counts) {
  // Trees are deep and wide: walk with an explicit stack. The flag says "below a RAW folder".
  std::vector<std::pair<CFileNode*, bool>> stack{{root, false}};
  while (!stack.empty()) {
    // `auto` copies the pair, which keeps `node` and `carved` valid after the pop and while
    // children are pushed.
    auto [node, carved] = stack.back();
    stack.pop_back();
    IFileProperties* p = node->GetProperties();
    const uint8_t state = p ? p->GetState() : 0;
    if (node->IsFolder()) {
      if (node != root) ++counts.folders;
      // The mark is inherited: a file three folders below a RAW folder still counts as carved. A
      // file's own RAW flag is not looked at, only its ancestors'.
      const bool raw = carved || (state & FILE_STATE_RAW) != 0;
      for (CFileNode* c = node->firstChild; c; c = c->nextSibling) stack.emplace_back(c, raw);
    } else if (carved) {
      ++counts.carvedFiles;
    } else {
      ++counts.files;
      if (state & FILE_STATE_DELETED) ++counts.deletedFiles;
    }
  }
}

}  // namespace

// On failure `error` is set and the figures not yet reached stay 0; `sectors` is already filled
// when the scan cannot start.
ScanPhasesReport RunScanPhases(const std::string& image, bool carve) {
  ScanPhasesReport report;
  SourceOpenResult opened = OpenSource(image);
  if (!opened.ok) {
    report.error = opened.message;
    return report;
  }
  IStorageDev* device = opened.source.device.get();
  report.sectors = device->GetSectorCount();

  ScanOptions options;
  options.rawEnabled = carve ? 1 : 0;
  options.rawTypeIds = RawTypeCatalogue::Instance().AllTypeIds();
  ScanContext context(options);
  ControllerList controllers = MakeScanControllers(context);
  std::vector<IFileSystemSearchController*> borrowed;
  for (const auto& c : controllers) borrowed.push_back(c.get());
  CRawResultSet rawResults;
  // The sink must be set before the scan, because the FAT32 step after each build reads the carved
  // records from `rawResults`.
  CIntelligentSearchController::SetResultSinkAll(borrowed, &rawResults);

  SearchedPartitionList found;
  const auto scanStart = Clock::now();
  if (!RunIntelligentSearch(device, borrowed, &found, nullptr)) {
    report.error = "the scan could not be started";
    return report;
  }
  report.scan = {SecondsSince(scanStart), PeakResidentKiB()};
  report.candidates = static_cast<int32_t>(found.size());

  const auto buildStart = Clock::now();
  std::vector<TreePtr> trees;
  int32_t ordinal = 0;
  for (const auto& partition : found) {
    if (!partition->selected) continue;
    // The ordinal advances for each selected candidate, even if its build returns null. With
    // candidates A (build fails), B (not selected) and C, A takes 0 and C takes 1.
    CFileNode* tree =
        CIntelligentSearchController::BuildTreeFor(borrowed, partition.get(), device, ordinal++, nullptr);
    if (!tree) continue;
    // As the flow does after a FAT32 build.
    if (tree->GetFileSystemType() == FS_FAT32)
      AddFat32StartCandidates(tree, *partition, rawResults, options.rawTypeIds);
    trees.emplace_back(tree);
  }
  // Taken while all trees are still held and before they are counted, so the walk is not in the
  // build time.
  report.build = {SecondsSince(buildStart), PeakResidentKiB()};
  report.builtTrees = static_cast<int32_t>(trees.size());
  for (const auto& tree : trees) CountTree(tree.get(), report.counts);
  return report;
}

// A missing side file ends the loop at once and leaves every count at -1. Unknown keys are
// skipped, and a value that is not a number stops the reading.
MadeCounts ReadMadeCounts(const std::string& image) {
  MadeCounts made;
  std::ifstream in(image + ".counts");
  std::string key;
  int64_t value = 0;
  while (in >> key >> value) {
    if (key == "files") made.files = value;
    if (key == "folders") made.folders = value;
    if (key == "deleted") made.deleted = value;
  }
  return made;
}

bool EnsureImage(const std::string& script, const std::string& image, const std::string& args) {
  namespace fs = std::filesystem;
  if (fs::exists(image) && fs::exists(image + ".counts")) return true;
  std::printf("making %s with %s (once; later runs reuse it)\n", image.c_str(), script.c_str());
  // Flushed so that the message comes out before anything the script prints.
  std::fflush(stdout);
  // `args` stays unquoted so the shell splits it: "750 4G" reaches the script as two arguments.
  const std::string command = "'" + script + "' '" + image + "'" + (args.empty() ? "" : " " + args);
  return std::system(command.c_str()) == 0 && fs::exists(image + ".counts");
}

void PrintReport(const std::string& title, const std::string& image, const ScanPhasesReport& r,
                 const MadeCounts& made) {
  std::printf("%s\n", title.c_str());
  std::printf("  image          %s (%lld sectors, %.0f MiB)\n", image.c_str(),
              static_cast<long long>(r.sectors), static_cast<double>(r.sectors) * 512.0 / (1 << 20));
  // Counts 512 bytes per sector: 8,388,608 sectors give 4096 MiB.
  const double mib = static_cast<double>(r.sectors) * 512.0 / (1 << 20);
  std::printf("  scan           %8.3f s  %8.1f MiB/s  peak RSS %7.1f MiB  (%d candidates)\n", r.scan.seconds,
              r.scan.seconds > 0 ? mib / r.scan.seconds : 0.0, static_cast<double>(r.scan.peakKiB) / 1024.0,
              r.candidates);
  std::printf("  tree build     %8.3f s                 peak RSS %7.1f MiB  (%d trees)\n", r.build.seconds,
              static_cast<double>(r.build.peakKiB) / 1024.0, r.builtTrees);
  std::printf("  files found    %lld (deleted %lld), folders %lld, carved %lld\n",
              static_cast<long long>(r.counts.files), static_cast<long long>(r.counts.deletedFiles),
              static_cast<long long>(r.counts.folders), static_cast<long long>(r.counts.carvedFiles));
  // -1 means no count was read, so the line is left out; a made count of 0 is still printed.
  if (made.files >= 0) {
    std::printf("  files made     %lld (deleted %lld), folders %lld\n", static_cast<long long>(made.files),
                static_cast<long long>(made.deleted), static_cast<long long>(made.folders));
  }
}

// Returns 2 for a surplus argument, 1 when the image cannot be made or scanned, and otherwise 0,
// even if the memory goal is missed.
int RunScanBenchmark(int argc, char** argv, const std::string& title, const std::string& script,
                     const std::string& defaultImage, const std::string& scriptArgs, double peakGoalMiB) {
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
    image = defaultImage;
    if (!EnsureImage(script, image, scriptArgs)) {
      std::fprintf(stderr, "could not make %s with %s\n", image.c_str(), script.c_str());
      return 1;
    }
  }
  const ScanPhasesReport report = RunScanPhases(image, carve);
  if (!report.error.empty()) {
    std::fprintf(stderr, "%s\n", report.error.c_str());
    return 1;
  }
  PrintReport(title + (carve ? "" : " (no carving)"), image, report, ReadMadeCounts(image));
  if (peakGoalMiB > 0) {
    // The process peak never falls, so the figure after the build also covers the scan. 409,600
    // KiB is 400.0 MiB and still meets a goal of 400.
    const double peakMiB = static_cast<double>(report.build.peakKiB) / 1024.0;
    std::printf("  peak memory    %.1f MiB, goal at most %.0f MiB: %s\n", peakMiB, peakGoalMiB,
                peakMiB <= peakGoalMiB ? "met" : "NOT met");
  }
  return 0;
}

}  // namespace velmora::bench
