/*
 * Carries out a scan from options to exit status and holds the printing helpers for its results.
 * RunScan checks the options, opens the source, sets up imaging or a bad-block map, picks the
 * target and opens the session, and a refusal at one of these steps returns before the scan
 * begins. One RunScanAndBuild call then yields the result that the JSON document, the tree and the
 * summary lines are drawn from.
 */
#include "cli/scan_command.h"

#include <cinttypes>
#include <cstdio>

#include "app/file_selection.h"
#include "app/format_byte_size.h"
#include "app/scan_and_build_flow.h"
#include "cli/cli.h"
#include "cli/image_option.h"
#include "cli/interrupts.h"
#include "cli/json_output.h"
#include "cli/map_option.h"
#include "cli/progress_bar.h"
#include "cli/scan_arguments.h"
#include "cli/scan_progress.h"
#include "cli/selection.h"
#include "cli/session_option.h"
#include "cli/source.h"
#include "cli/tree_output.h"
#include "cli/unreadable_report.h"
#include "scan/scan_options.h"
#include "storage/tables/file_system_type.h"

namespace velmora::cli {
namespace {

// Takes each counter below SEARCH_CHUNK_COUNTER_FIRST, also 0 and 3, which PrintStatistics leaves
// out.
nlohmann::ordered_json StatisticsJson(const SearchStatistics& stats) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (int32_t i = 0; i < SEARCH_CHUNK_COUNTER_FIRST; ++i) out[SearchStatisticName(i)] = *stats.Counter(i);
  return out;
}

nlohmann::ordered_json CandidatesJson(const std::vector<CandidateSummary>& candidates) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& c : candidates) {
    out.push_back({{"fileSystem", GetFileSystemName(c.fileSystemType)},
                   {"start", c.startSector},
                   {"sectors", c.sectorCount},
                   {"score", c.score},
                   {"selected", c.selected}});
  }
  return out;
}

void PrintStatistics(const SearchStatistics& stats) {
  // The scan's evidence, not the files listed (the summary line counts those): the last
  // counter adds up the FAT directory entries and NTFS file records the pass read and the
  // carved file starts, so a photo that a folder lists and the carver finds counts twice.
  static const char* const kLabels[] = {
      "Partition Tables",  "FAT Boot Records",  "FAT Folders",        "FAT Folder Parts",
      "NTFS Boot Records", "NTFS File Records", "Carved Files Found", "Entries and Carved Files Seen"};
  std::printf("Scan statistics:");
  // The counter number is also the index into kLabels, so the labels must keep the counters' order
  // and cover each index below the bound. Index 0 is not printed, and 1 goes without the leading
  // comma.
  for (int32_t i = 1; i < SEARCH_CHUNK_COUNTER_FIRST; ++i) {
    if (i == 3) continue;  // hidden, as in the progress window
    std::printf("%s %s %" PRIu64, i == 1 ? "" : ",", kLabels[i], *stats.Counter(i));
  }
  std::printf("\n");
}

// The totals are those after the selection, so zero files with `selective` set does not mean that
// the scan found nothing.
void PrintSummary(const TreeTotals& totals, const ScanAndBuildResult& result, int64_t deviceSectors,
                  bool selective) {
  if (totals.files == 0) {
    std::printf("No files found%s.\n", selective ? " that match the selection" : "");
  } else {
    std::printf("%" PRIu64 " files, %s (%" PRIu64 " deleted, %" PRIu64 " carved).\n", totals.files,
                FormatByteSize(static_cast<int64_t>(totals.bytes)).c_str(), totals.deleted, totals.carved);
  }
  PrintRebuiltVolumes(result);
  PrintScanSummary(result, deviceSectors);
}

}  // namespace

void PrintRebuiltVolumes(const ScanAndBuildResult& result) {
  if (result.rebuiltWithoutTable > 0) {
    std::printf("%d volume%s found without a partition table and rebuilt.\n", result.rebuiltWithoutTable,
                result.rebuiltWithoutTable == 1 ? " was" : "s were");
  }
  // rebuiltUnlisted takes in the volumes that were formatted over, which get their own line below:
  // 3 unlisted with 1 formatted over prints 2 outside the table and 1 old.
  const int32_t outside = result.rebuiltUnlisted - result.rebuiltFormattedOver;
  if (outside > 0) {
    std::printf("%d volume%s found outside the partition table and rebuilt.\n", outside,
                outside == 1 ? " was" : "s were");
  }
  if (result.rebuiltFormattedOver > 0) {
    std::printf("%d old volume%s found under a volume formatted over it and rebuilt.\n",
                result.rebuiltFormattedOver, result.rebuiltFormattedOver == 1 ? " was" : "s were");
  }
}

void PrintScanSummary(const ScanAndBuildResult& result, int64_t deviceSectors) {
  // Throughput counts the sectors the scan searched, not the size of the device.
  const auto readBytes = static_cast<int64_t>(result.sectorsRead) * SECTOR_SIZE;
  // Decimal megabytes: 380,000,000 bytes in 2 seconds give 190.0. A time of zero gives 0 instead
  // of a division by zero.
  const double mbps = result.scanSeconds > 0 ? static_cast<double>(readBytes) / result.scanSeconds / 1e6 : 0;
  if (result.scanCompleted) {
    std::printf("Scanned %s in %s (%.1f MB/s).\n", FormatByteSize(readBytes).c_str(),
                FormatDuration(result.scanSeconds).c_str(), mbps);
  } else {
    std::printf("Scanned %s of %s in %s (%.1f MB/s), stopped early: results are partial.\n",
                FormatByteSize(readBytes).c_str(), FormatByteSize(deviceSectors * SECTOR_SIZE).c_str(),
                FormatDuration(result.scanSeconds).c_str(), mbps);
  }
}

nlohmann::ordered_json ScanJson(const std::string& source, const ScanAndBuildResult& result,
                                int64_t deviceSectors) {
  return {{"source", AbsolutePath(source)},
          {"sectors", deviceSectors},
          {"sectorsRead", result.sectorsRead},
          {"complete", result.scanCompleted},
          {"scanned", result.scanned},
          {"seconds", result.scanSeconds},
          {"statistics", StatisticsJson(result.statistics)},
          {"candidates", CandidatesJson(result.candidates)}};
}

int RunScan(const ScanCommandOptions& options, const CommonOptions& common) {
  ScanOptions scanOptions;
  if (auto error = ApplyScanOptions(options, scanOptions)) {
    std::fprintf(stderr, "velmora: %s\n", error->c_str());
    return EXIT_USAGE;
  }
  const auto selection = MakeSelection(options.selection);
  if (!selection) return EXIT_USAGE;
  // Tested before the scan, so that an unusable target is refused at once and not after a long
  // read.
  if (!options.json.empty() && !CheckJsonTarget(options.json)) return EXIT_DESTINATION;
  auto source = OpenSourceOrReport(options.source);
  if (!source) return EXIT_SOURCE;
  int imageStatus = 0;
  // A null pass with status 0 means that no image is written alongside the scan; a nonzero status
  // ends the command.
  auto imagePass =
      StartImageInPass(options.image, options.map, options.source, "scan", *source, &imageStatus);
  if (imageStatus != 0) return imageStatus;
  // With an imaging pass the map has already gone to StartImageInPass; it is applied here only
  // without one.
  if (!imagePass && !ApplyBadBlockMap(options.map, options.source, *source)) return EXIT_USAGE;
  ScanTarget target;
  if (auto error = ChooseScanTarget(*source, options.partition, target)) {
    std::fprintf(stderr, "velmora: %s\n", error->c_str());
    return EXIT_USAGE;
  }
  WarnAboutCutVolumes(target);
  // A null session is no error by itself, so the flag tells a refused session from one that was
  // not asked for.
  bool sessionRefused = false;
  auto session = OpenSessionOption(options.session, options.source, *source, target.device, scanOptions,
                                   &sessionRefused);
  if (sessionRefused) return EXIT_USAGE;

  ProgressBar bar(!common.quiet);
  CliScanFlowProgress progress(bar, Interrupts());
  // The device and the session go in as plain pointers, so `target` and `session` must outlive the
  // run.
  ScanAndBuildRequest request{target.device, target.volumes, options.prune, options.lost};
  request.session = session.get();
  request.contentChecks = !options.noChecks;
  ScanAndBuildResult result = RunScanAndBuild(scanOptions, request, &progress);
  bar.Finish();
  ReportSessionSave(session.get());
  // Comes before the check for a cancelled build, so the image is finished even when there is no
  // tree to show.
  if (imagePass && !FinishImageInPass(*imagePass, common.quiet)) return EXIT_DESTINATION;
  // Only a stopped build ends here. A stopped scan still has a tree of what was found, and goes on
  // to print it with EXIT_STOPPED.
  if (result.buildCancelled) {
    std::fprintf(stderr, "velmora: stopped while building the file tree; nothing to show\n");
    return EXIT_STOPPED;
  }

  const int64_t deviceSectors = target.device->GetSectorCount();
  // Null when the source has no rescue object, which counts below as nothing unreadable. In the
  // status a stopped scan outranks unreadable sectors, so a run with both returns EXIT_STOPPED.
  const CUnreadableMap* unreadable = source->rescue ? &source->rescue->Unreadable() : nullptr;
  // Some of the source could not be read: the files that lie there are marked damaged.
  const int status = !result.scanCompleted                          ? EXIT_STOPPED
                     : unreadable && unreadable->TotalSectors() > 0 ? EXIT_SOME_FAILED
                                                                    : EXIT_DONE;
  ReportDamagedFiles(result.root.get(), stderr);
  // Left empty without a selection. Otherwise it refers to the local `selection`, so it must not
  // outlive this function.
  FileFilter filter;
  if (IsSelective(options.selection))
    filter = [&](CFileNode* node) { return SelectionTakes(*selection, node); };
  if (!options.json.empty()) {
    // The tree is written as it is walked: a card of millions of files must not be held
    // twice, once as the tree and once as its JSON.
    std::vector<StreamedMember> members;
    // Kept in a named variable because items() only refers to the object, and a temporary would be
    // gone while the loop runs.
    const nlohmann::ordered_json head = ScanJson(options.source, result, deviceSectors);
    for (const auto& [key, value] : head.items()) members.push_back({key, value, {}});
    members.push_back({"unreadable", UnreadableJson(unreadable), {}});
    // The null value is a placeholder: the function writes this member straight to the output when
    // its turn comes. It captures locals by reference, so the members must be written before
    // RunScan returns.
    members.push_back({"tree", nullptr, [&](std::FILE* out) {
                         return WriteTreeJson(out, result.root.get(), 1, filter, true);
                       }});
    const TreeTotals totals = CountTree(result.root.get(), filter, true);
    members.push_back({"summary",
                       {{"files", totals.files},
                        {"bytes", totals.bytes},
                        {"deleted", totals.deleted},
                        {"carved", totals.carved},
                        {"damaged", totals.damaged},
                        {"verdicts",
                         {{"intact", totals.verdicts.intact},
                          {"damaged", totals.verdicts.damaged},
                          {"overwritten", totals.verdicts.overwritten},
                          {"unchecked", totals.verdicts.unchecked}}},
                        {"completed", result.scanCompleted}},
                       {}});
    if (!WriteJsonStreamed(options.json, members)) return EXIT_DESTINATION;
    // "-" puts the document on standard output, where the text below would spoil it. With a file
    // name the summary lines still follow.
    if (options.json == "-") return status;
  }
  // PrintTree prints and counts in one walk; when the tree went to a JSON file it is only counted.
  const TreeTotals totals = options.json.empty() ? PrintTree(result.root.get(), stdout, filter, true)
                                                 : CountTree(result.root.get(), filter, true);
  PrintStatistics(result.statistics);
  PrintSummary(totals, result, deviceSectors, IsSelective(options.selection));
  PrintUnreadableSummary(unreadable, stdout);
  if (totals.damaged > 0) std::printf("%" PRIu64 " files are damaged.\n", totals.damaged);
  PrintVerdictCounts(totals.verdicts);
  if (!result.scanCompleted)
    std::fprintf(stderr, "velmora: the scan was stopped before the end; results are partial\n");
  return status;
}

}  // namespace velmora::cli
