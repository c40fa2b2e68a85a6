/*
 * Runs a whole recovery: checks the options, opens the source, prepares the destination, scans and
 * builds the file tree, selects files, saves them and reports the outcome. What can be refused
 * early is refused before the scan, since the scan is the long part; the check that needs the
 * selection comes after it. RunRecover holds the source, target, session and progress bar for the
 * whole run, and the helpers above it only turn results into JSON or messages. A scan that was cut
 * short still leads to a save if a tree was built, and the exit status then says the result is
 * partial.
 */
#include "cli/recover_command.h"

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/destination_report.h"
#include "app/destination_volume.h"
#include "app/display_text.h"
#include "app/file_selection.h"
#include "app/file_verdicts.h"
#include "app/format_byte_size.h"
#include "app/save_destination.h"
#include "app/save_flow.h"
#include "app/saved_files_report.h"
#include "app/scan_and_build_flow.h"
#include "app/source_disk_check.h"
#include "cli/cli.h"
#include "cli/image_option.h"
#include "cli/interrupts.h"
#include "cli/json_output.h"
#include "cli/map_option.h"
#include "cli/progress_bar.h"
#include "cli/scan_arguments.h"
#include "cli/scan_command.h"
#include "cli/scan_progress.h"
#include "cli/selection.h"
#include "cli/session_option.h"
#include "cli/source.h"
#include "cli/tree_output.h"
#include "cli/unreadable_report.h"
#include "filetree/file_flags.h"
#include "filetree/file_properties.h"
#include "filetree/file_system_node.h"
#include "filetree/recover/file_recover_callback.h"
#include "filetree/utf.h"
#include "scan/scan_options.h"

namespace velmora::cli {
namespace {

// Links the save to the progress bar and to Ctrl-C. The save reports bytes through AddBytes and
// takes them back through SubtractBytes, and the methods that return a value use it to ask for a
// stop. It holds references to the bar and the interrupt counter, so both must outlive it.
class CliRecoverCallback : public IFileRecoverCallback {
 public:
  // The counter's value at construction is the baseline for Poll. A Ctrl-C that ended the scan is
  // already in it and does not stop the save as well: with 1 at the start, only a second press,
  // making 2, does.
  CliRecoverCallback(ProgressBar& bar, const std::atomic<int>& interrupts)
      : bar_(bar), interrupts_(interrupts), interruptsAtStart_(interrupts.load()) {}
  // Work is counted in bytes, so one unit is one byte and the throughput needs no conversion.
  void BeginRecovery(int32_t, uint64_t totalBytes) override { bar_.Start("Saving", totalBytes, 1); }
  int32_t FileDone(int32_t) override { return Poll(); }
  int32_t AddBytes(uint64_t bytes) override {
    saved_ += bytes;
    bar_.Update(saved_);
    MaybeInterruptAt(InterruptPhase::Save, saved_);
    return Poll();
  }
  // Takes off at most what was counted, because the total is unsigned and would wrap round to a
  // huge value: taking 5000 from 4096 leaves 0. The bar shows the lower figure at the next
  // AddBytes.
  void SubtractBytes(uint32_t bytes) override { saved_ -= bytes < saved_ ? bytes : saved_; }
  int32_t SetCurrentFile(const char16_t*) override { return Poll(); }
  // Ctrl-C during the save stops it at the next file boundary or piece.
  int32_t Poll() override { return interrupts_.load() > interruptsAtStart_ ? RECOVER_CALLBACK_STOP : 0; }

 private:
  ProgressBar& bar_;
  const std::atomic<int>& interrupts_;
  const int interruptsAtStart_;
  uint64_t saved_ = 0;
};

// One line per file that was not saved whole, and per file saved with unreadable parts, as
// the save reaches them.
void ReportFileOutcome(ProgressBar& bar, const FileOutcome& file) {
  // A file saved whole gets no line; the two cases below are a failed file and one saved with
  // unreadable parts.
  if (file.saved && !file.damaged) return;
  bar.Finish();  // the line would cut through the bar
  if (!file.saved) {
    std::fprintf(stderr, "velmora: could not save %s: %s", DisplayText(file.path).c_str(),
                 file.reason.c_str());
    // Part of a failed file may remain under another name, and the user is told where to find it.
    if (!file.keptAs.empty())
      std::fprintf(stderr, " (what was written is in %s)", DisplayText(file.keptAs).c_str());
    std::fprintf(stderr, "\n");
  } else {
    std::fprintf(stderr, "velmora: damaged: %s: some of its sectors could not be read (zeros there)\n",
                 DisplayText(file.path).c_str());
  }
}

// Pairs each failure with the place where its partial data was kept. The two lists run in parallel
// by index.
nlohmann::ordered_json FailedFilesJson(const SaveResult& saved) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  const auto& failures = saved.summary.failures;
  for (size_t i = 0; i < failures.size(); ++i) {
    nlohmann::ordered_json entry = {{"path", failures[i].first}, {"reason", failures[i].second}};
    // The list of kept names may be shorter than the failures: with three failures and two names,
    // the third gets an empty string here and null in the JSON.
    const std::string& keptAs = i < saved.failuresKeptAs.size() ? saved.failuresKeptAs[i] : std::string();
    entry["keptAs"] = keptAs.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(keptAs);
    out.push_back(std::move(entry));
  }
  return out;
}

nlohmann::ordered_json ReportJson(const std::optional<ReportPaths>& report) {
  // Becomes a JSON null, so the `report` key is present even when no report was written.
  if (!report) return nullptr;
  return {{"json", report->json}, {"csv", report->csv}};
}

// How many files each verdict got, and how many the verdict options left out.
nlohmann::ordered_json VerdictsJson(const VerdictCounts& counts, const VerdictLeftOut& leftOut) {
  return {{"intact", counts.intact},
          {"damaged", counts.damaged},
          {"overwritten", counts.overwritten},
          {"unchecked", counts.unchecked},
          {"leftOut", {{"overwritten", leftOut.overwritten}, {"notIntact", leftOut.notIntact}}}};
}

void PrintVerdictLeftOut(const VerdictLeftOut& leftOut) {
  // Each line is printed only for a count above zero, so a run that left nothing out adds nothing
  // to the summary.
  if (leftOut.overwritten > 0) {
    std::printf("Left out: %" PRIu64 " file%s judged overwritten.\n", leftOut.overwritten,
                leftOut.overwritten == 1 ? "" : "s");
  }
  if (leftOut.notIntact > 0) {
    std::printf("Left out: %" PRIu64 " file%s not judged intact.\n", leftOut.notIntact,
                leftOut.notIntact == 1 ? "" : "s");
  }
}

// Also used when the build was stopped and nothing was saved. `saved` is then empty and
// `unreadable` null, so the document keeps the same keys in both cases.
nlohmann::ordered_json RecoverJson(const RecoverCommandOptions& options, const ScanAndBuildResult& result,
                                   int64_t deviceSectors, const SaveResult& saved,
                                   const CUnreadableMap* unreadable, const VerdictLeftOut& leftOut) {
  const SaveSummary& outcome = saved.summary;
  nlohmann::ordered_json folders = nlohmann::ordered_json::array();
  for (const auto& folder : saved.folders) folders.push_back(AbsolutePath(folder));
  // `complete` needs a finished scan, an uncancelled build and a save that ran through, while
  // `cancelled` speaks of the save alone. After an interrupted scan whose files were all saved,
  // both are false.
  return {{"destination", AbsolutePath(options.destination)},
          {"complete", result.scanCompleted && !result.buildCancelled && !outcome.stopped},
          {"scanned", result.scanned},
          {"source", AbsolutePath(options.scan.source)},
          {"sectors", deviceSectors},
          {"sectorsRead", result.sectorsRead},
          {"folders", folders},
          {"files", outcome.filesSaved},
          {"bytes", outcome.bytesSaved},
          {"failed", outcome.filesFailed},
          {"failedFiles", FailedFilesJson(saved)},
          {"damagedFiles", outcome.filesDamaged},
          {"unreadable", UnreadableJson(unreadable)},
          {"verdicts", VerdictsJson(result.verdicts, leftOut)},
          {"cancelled", outcome.stopped},
          {"report", ReportJson(saved.report)}};
}

}  // namespace

// Returns the exit status. Checks run from cheap to costly, and each failure returns with a status
// for its kind: usage, source, destination or stopped.
int RunRecover(const RecoverCommandOptions& options, const CommonOptions& common) {
  ScanOptions scanOptions;
  // The optional holds an error text, so a value here means failure; ChooseScanTarget and
  // PrepareDestination below follow the same pattern.
  if (auto error = ApplyScanOptions(options.scan, scanOptions)) {
    std::fprintf(stderr, "velmora: %s\n", error->c_str());
    return EXIT_USAGE;
  }
  const auto selection = MakeSelection(options.scan.selection);
  if (!selection) return EXIT_USAGE;
  // This is the command's own `json`, not the one inside `options.scan`. It is tested before the
  // source is opened, so that a bad target does not cost a whole scan.
  if (!options.json.empty() && !CheckJsonTarget(options.json)) return EXIT_DESTINATION;
  auto source = OpenSourceOrReport(options.scan.source);
  if (!source) return EXIT_SOURCE;
  int imageStatus = 0;
  // A null pass with status 0 means that no image is written; a status other than 0 is the exit
  // status to return.
  auto imagePass = StartImageInPass(options.scan.image, options.scan.map, options.scan.source, "recover",
                                    *source, &imageStatus);
  if (imageStatus != 0) return imageStatus;
  // Only without an image is the map one of the source with blocks to skip. With an image, the
  // same option was already given to StartImageInPass.
  if (!imagePass && !ApplyBadBlockMap(options.scan.map, options.scan.source, *source)) return EXIT_USAGE;
  ScanTarget target;
  if (auto error = ChooseScanTarget(*source, options.scan.partition, target)) {
    std::fprintf(stderr, "velmora: %s\n", error->c_str());
    return EXIT_USAGE;
  }
  WarnAboutCutVolumes(target);
  // Remembers what PrepareDestination created, so that a later refusal can remove it again.
  std::string createdFolder;
  if (auto refusal = PrepareDestination(options.destination, options.scan.source, options.allowSameDisk,
                                        &createdFolder)) {
    std::fprintf(stderr, "velmora: %s\n", refusal->c_str());
    return EXIT_DESTINATION;
  }

  // Tells a refused session from one that was not asked for, as the pointer alone does not decide
  // whether to stop.
  bool sessionRefused = false;
  auto session = OpenSessionOption(options.scan.session, options.scan.source, *source, target.device,
                                   scanOptions, &sessionRefused);
  if (sessionRefused) return EXIT_USAGE;

  ProgressBar bar(!common.quiet);
  CliScanFlowProgress progress(bar, Interrupts());
  ScanAndBuildRequest request{target.device, target.volumes, options.scan.prune, options.scan.lost};
  request.session = session.get();
  request.contentChecks = !options.scan.noChecks;
  ScanAndBuildResult result = RunScanAndBuild(scanOptions, request, &progress);
  bar.Finish();
  // Comes before the image is finished, because a failed image returns at once and the outcome of
  // the session would go unreported.
  ReportSessionSave(session.get());
  if (imagePass && !FinishImageInPass(*imagePass, common.quiet)) return EXIT_DESTINATION;
  const int64_t deviceSectors = target.device->GetSectorCount();
  // Stays empty when nothing is selected or the build was stopped, and the reports below then show
  // zero files. `outcome` refers into it, so it also sees the result assigned later.
  SaveResult saved;
  const SaveSummary& outcome = saved.summary;
  if (result.buildCancelled || !result.root) {
    std::fprintf(stderr, "velmora: stopped while building the file tree; nothing was saved\n");
    if (!options.json.empty() &&
        !WriteJson(options.json, RecoverJson(options, result, deviceSectors, saved, nullptr, {}))) {
      return EXIT_DESTINATION;
    }
    return EXIT_STOPPED;
  }
  auto* root = static_cast<CFileSystemNode*>(result.root.get());
  const uint64_t selected = ApplyFileSelection(root, *selection);
  const VerdictLeftOut leftOut = CountVerdictLeftOut(root, *selection);

  if (selected > 0) {
    // Now that the selection is known: files too large for the destination's file system,
    // and free space for all of them.
    if (auto refusal = CheckDestinationForSelection(options.destination, options.scan.source, root,
                                                    options.allowSameDisk)) {
      std::fprintf(stderr, "velmora: %s\n", refusal->c_str());
      // Nothing has been saved yet, so the folders made for this run are taken away again.
      RemoveCreatedFolders(options.destination, createdFolder);
      return EXIT_DESTINATION;
    }
    // Created only now, after the scan, because it takes the interrupt count at this moment as its
    // baseline.
    CliRecoverCallback callback(bar, Interrupts());
    SaveRequest request;
    request.root = root;
    request.device = target.device;
    request.destination = options.destination;
    request.source = options.scan.source;
    // The scan may have been stopped early and its files are still saved; the save is told so.
    request.scanComplete = result.scanCompleted;
    saved = SaveCheckedFiles(request, &callback,
                             [&bar](const FileOutcome& file) { ReportFileOutcome(bar, file); });
    bar.Finish();
    if (!saved.report) std::fprintf(stderr, "velmora: %s\n", saved.reportError.c_str());
    if (saved.reportEntriesLeftOut > 0) {
      std::fprintf(stderr,
                   "velmora: the destination filled up: the report lists %s without %" PRIu64
                   " entries that did not fit\n",
                   saved.report ? saved.report->json.c_str() : "nothing", saved.reportEntriesLeftOut);
    }
  }
  // Null when the source has no rescue reader; the map belongs to `source`, which stays open until
  // the end of the function.
  const CUnreadableMap* unreadable = source->rescue ? &source->rescue->Unreadable() : nullptr;
  const bool unreadableData = unreadable && unreadable->TotalSectors() > 0;

  if (!options.json.empty()) {
    if (!WriteJson(options.json, RecoverJson(options, result, deviceSectors, saved, unreadable, leftOut)))
      return EXIT_DESTINATION;
  }
  // With "-" the JSON goes to standard output, and a text summary there would spoil it. With a
  // file name both are produced.
  if (options.json != "-") {
    PrintRebuiltVolumes(result);
    if (selected == 0) {
      std::printf("No files found%s; nothing was saved.\n",
                  IsSelective(options.scan.selection) ? " that match the selection" : "");
    } else {
      std::printf("Saved %" PRIu64 " files (%s) into:\n", outcome.filesSaved,
                  FormatByteSize(static_cast<int64_t>(outcome.bytesSaved)).c_str());
      for (const auto& folder : saved.folders) std::printf("  %s\n", AbsolutePath(folder).c_str());
      if (saved.report) {
        std::printf("The list of saved files with their SHA-256 is in %s\n", saved.report->json.c_str());
      }
      if (outcome.filesFailed) std::printf("%" PRIu64 " files could not be saved.\n", outcome.filesFailed);
      if (outcome.filesDamaged) {
        std::printf("%" PRIu64 " files were saved damaged: parts of them could not be read.\n",
                    outcome.filesDamaged);
      }
      if (outcome.stopped)
        std::printf("Saving was stopped before it ended: the files saved are a part only.\n");
    }
    PrintVerdictCounts(result.verdicts);
    PrintVerdictLeftOut(leftOut);
    PrintUnreadableSummary(unreadable, stdout);
    if (!result.scanCompleted) PrintScanSummary(result, deviceSectors);
  }
  // Being stopped outranks failed or damaged files: a run with both returns EXIT_STOPPED.
  if (!result.scanCompleted || outcome.stopped) {
    std::fprintf(stderr, "velmora: stopped before the end; what was found and saved is partial\n");
    return EXIT_STOPPED;
  }
  // A report is expected only if there was something to save, so an empty selection does not count
  // as a missing one.
  const bool reportMissing = selected > 0 && !saved.report;
  // Unreadable sectors are enough for EXIT_SOME_FAILED even when each selected file was saved
  // whole, because data may be missing from what the scan could find.
  return outcome.filesFailed || outcome.filesDamaged || unreadableData || reportMissing ? EXIT_SOME_FAILED
                                                                                        : EXIT_DONE;
}

}  // namespace velmora::cli
