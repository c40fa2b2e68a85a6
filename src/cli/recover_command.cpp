#include "cli/recover_command.h"

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <system_error>

#include "app/destination_volume.h"
#include "app/display_text.h"
#include "app/file_selection.h"
#include "app/format_byte_size.h"
#include "app/ntfs_record_reader_adapter.h"
#include "app/save_destination.h"
#include "app/scan_and_build_flow.h"
#include "app/source_disk_check.h"
#include "cli/cli.h"
#include "cli/destination_report.h"
#include "cli/interrupts.h"
#include "cli/json_output.h"
#include "cli/progress_bar.h"
#include "cli/saved_files_report.h"
#include "cli/scan_command.h"
#include "cli/scan_progress.h"
#include "cli/scan_setup.h"
#include "cli/selection.h"
#include "cli/source.h"
#include "cli/unreadable_report.h"
#include "filetree/file_flags.h"
#include "filetree/file_properties.h"
#include "filetree/file_system_node.h"
#include "filetree/recover/file_recover_callback.h"
#include "filetree/recover/parallel_save.h"
#include "filetree/recover/recover_volume.h"
#include "filetree/utf.h"
#include "scan/scan_options.h"

namespace velmora::cli {
namespace {

class CliRecoverCallback : public IFileRecoverCallback {
 public:
  CliRecoverCallback(ProgressBar& bar, const std::atomic<int>& interrupts)
      : bar_(bar), interrupts_(interrupts), interruptsAtStart_(interrupts.load()) {}
  void BeginRecovery(int32_t, uint64_t totalBytes) override { bar_.Start("Saving", totalBytes, 1); }
  int32_t FileDone(int32_t) override { return Poll(); }
  int32_t AddBytes(uint64_t bytes) override {
    saved_ += bytes;
    bar_.Update(saved_);
    MaybeInterruptAt(InterruptPhase::Save, saved_);
    return Poll();
  }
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

struct SaveOutcome {
  std::vector<std::string> folders;
  uint64_t files = 0;
  uint64_t bytes = 0;
  uint64_t failed = 0;
  uint64_t damaged = 0;
  bool cancelled = false;
  std::vector<FileOutcome> outcomes;  // every file tried, saved or not
};

SaveOutcome SaveCheckedVolumes(CFileSystemNode* root, IStorageDev* device, const std::string& destination,
                               IFileRecoverCallback* callback) {
  SaveOutcome outcome;
  // Files whose data lies inside their NTFS record are read back through the NTFS reader.
  NtfsRecordReaderAdapter recordReader(device);
  CheckCounters counters;
  root->GetCheckCounters(&counters);
  callback->BeginRecovery(static_cast<int32_t>(counters.checkedFileCount), counters.checkedBytes);
  for (CFileNode* volume = root->firstChild; volume && !outcome.cancelled; volume = volume->nextSibling) {
    IFileProperties* p = volume->GetProperties();
    if (!volume->IsFileSystemNode() || !p || p->GetCheckState() == CHECK_NONE) continue;
    RecoveryJob job;
    job.callback = callback;
    job.device = device;
    job.root = volume;
    job.destination = destination;
    job.recordReader = &recordReader;
    job.saveWorkers = SAVE_WORKERS;
    if (!RecoverVolumeAsync(&job)) {
      std::fprintf(stderr, "velmora: cannot create a folder for %s in %s\n",
                   Utf16ToUtf8(p->GetName()).c_str(), destination.c_str());
      CheckCounters volumeCounters;
      static_cast<CFileSystemNode*>(volume)->GetCheckCounters(&volumeCounters);
      outcome.failed += volumeCounters.checkedFileCount;
      continue;
    }
    outcome.folders.push_back(job.createdFolder);
    outcome.files += job.filesSaved;
    outcome.bytes += job.bytesWritten;
    outcome.failed += job.filesFailed;
    outcome.damaged += job.filesDamaged;
    outcome.cancelled = job.aborted;
    outcome.outcomes.insert(outcome.outcomes.end(), std::make_move_iterator(job.outcomes.begin()),
                            std::make_move_iterator(job.outcomes.end()));
  }
  return outcome;
}

// One line per file that was not saved whole, and per file saved with unreadable parts.
void ReportFileOutcomes(const SaveOutcome& outcome) {
  for (const FileOutcome& file : outcome.outcomes) {
    if (!file.saved) {
      std::fprintf(stderr, "velmora: could not save %s: %s", DisplayText(file.path).c_str(),
                   file.reason.c_str());
      if (!file.keptAs.empty())
        std::fprintf(stderr, " (what was written is in %s)", DisplayText(file.keptAs).c_str());
      std::fprintf(stderr, "\n");
    } else if (file.damaged) {
      std::fprintf(stderr, "velmora: damaged: %s: some of its sectors could not be read (zeros there)\n",
                   DisplayText(file.path).c_str());
    }
  }
}

nlohmann::ordered_json FailedFilesJson(const SaveOutcome& outcome) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const FileOutcome& file : outcome.outcomes) {
    if (file.saved) continue;
    nlohmann::ordered_json entry = {{"path", file.path}, {"reason", file.reason}};
    entry["keptAs"] =
        file.keptAs.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(file.keptAs);
    out.push_back(std::move(entry));
  }
  return out;
}

// report.json and report.csv in the destination, one entry per file the writer tried.
std::optional<ReportPaths> WriteReport(const RecoverCommandOptions& options, bool complete,
                                       const SaveOutcome& outcome) {
  std::vector<ReportEntry> entries;
  entries.reserve(outcome.outcomes.size());
  for (const FileOutcome& file : outcome.outcomes) {
    entries.push_back(
        MakeReportEntry(file.node, file.saved, file.damaged, file.path, file.keptAs, file.reason));
  }
  ReadBackSha256(entries);
  return WriteSavedFilesReport(options.destination, options.scan.source, complete, entries);
}

nlohmann::ordered_json ReportJson(const std::optional<ReportPaths>& report) {
  if (!report) return nullptr;
  return {{"json", report->json}, {"csv", report->csv}};
}

nlohmann::ordered_json RecoverJson(const RecoverCommandOptions& options, const ScanAndBuildResult& result,
                                   int64_t deviceSectors, const SaveOutcome& outcome,
                                   const CUnreadableMap* unreadable,
                                   const std::optional<ReportPaths>& report) {
  nlohmann::ordered_json folders = nlohmann::ordered_json::array();
  for (const auto& folder : outcome.folders) folders.push_back(AbsolutePath(folder));
  return {{"destination", AbsolutePath(options.destination)},
          {"complete", result.scanCompleted && !result.buildCancelled && !outcome.cancelled},
          {"source", AbsolutePath(options.scan.source)},
          {"sectors", deviceSectors},
          {"sectorsRead", result.sectorsRead},
          {"folders", folders},
          {"files", outcome.files},
          {"bytes", outcome.bytes},
          {"failed", outcome.failed},
          {"failedFiles", FailedFilesJson(outcome)},
          {"damagedFiles", outcome.damaged},
          {"unreadable", UnreadableJson(unreadable)},
          {"cancelled", outcome.cancelled},
          {"report", ReportJson(report)}};
}

}  // namespace

int RunRecover(const RecoverCommandOptions& options, const CommonOptions& common) {
  if (auto error = ApplyScanOptions(options.scan)) {
    std::fprintf(stderr, "velmora: %s\n", error->c_str());
    return EXIT_USAGE;
  }
  const auto selection = MakeSelection(options.scan.selection);
  if (!selection) return EXIT_USAGE;
  if (!options.json.empty() && !CheckJsonTarget(options.json)) return EXIT_DESTINATION;
  auto source = OpenSourceOrReport(options.scan.source);
  if (!source) return EXIT_SOURCE;
  ScanTarget target;
  if (auto error = ChooseScanTarget(*source, options.scan.partition, target)) {
    std::fprintf(stderr, "velmora: %s\n", error->c_str());
    return EXIT_USAGE;
  }
  WarnAboutCutVolumes(target);
  std::string createdFolder;
  if (!PrepareDestination(options.destination, options.scan.source, options.allowSameDisk, &createdFolder)) {
    return EXIT_DESTINATION;
  }

  ProgressBar bar(!common.quiet);
  CliScanFlowProgress progress(bar, Interrupts());
  ScanAndBuildRequest request{target.device, target.volumes, options.scan.prune, options.scan.lost};
  ScanAndBuildResult result = BuildRootFileNode(request, MakeScanControllers(GetScanOptions()), &progress);
  bar.Finish();
  const int64_t deviceSectors = target.device->GetSectorCount();
  SaveOutcome outcome;
  if (result.buildCancelled || !result.root) {
    std::fprintf(stderr, "velmora: stopped while building the file tree; nothing was saved\n");
    if (!options.json.empty() && !WriteJson(options.json, RecoverJson(options, result, deviceSectors, outcome,
                                                                      nullptr, std::nullopt))) {
      return EXIT_DESTINATION;
    }
    return EXIT_STOPPED;
  }
  auto* root = static_cast<CFileSystemNode*>(result.root.get());
  const uint64_t selected = ApplyFileSelection(root, *selection);
  std::optional<ReportPaths> report;

  if (selected > 0) {
    // Now that the selection is known: files too large for the destination's file system,
    // and free space for all of them.
    if (!CheckDestinationForSelection(options.destination, options.scan.source, root,
                                      options.allowSameDisk)) {
      RemoveCreatedFolders(options.destination, createdFolder);
      return EXIT_DESTINATION;
    }
    CliRecoverCallback callback(bar, Interrupts());
    outcome = SaveCheckedVolumes(root, target.device, options.destination, &callback);
    bar.Finish();
    ReportFileOutcomes(outcome);
    report = WriteReport(options, result.scanCompleted && !outcome.cancelled, outcome);
  }
  const CUnreadableMap* unreadable = source->rescue ? &source->rescue->Unreadable() : nullptr;
  const bool unreadableData = unreadable && unreadable->TotalSectors() > 0;

  if (!options.json.empty()) {
    if (!WriteJson(options.json, RecoverJson(options, result, deviceSectors, outcome, unreadable, report)))
      return EXIT_DESTINATION;
  }
  if (options.json != "-") {
    if (result.rebuiltWithoutTable > 0) {
      std::printf("%d volume%s found without a partition table and rebuilt.\n", result.rebuiltWithoutTable,
                  result.rebuiltWithoutTable == 1 ? " was" : "s were");
    }
    if (result.rebuiltUnlisted > 0) {
      std::printf("%d volume%s found outside the partition table and rebuilt.\n", result.rebuiltUnlisted,
                  result.rebuiltUnlisted == 1 ? " was" : "s were");
    }
    if (selected == 0) {
      std::printf("No files found%s; nothing was saved.\n",
                  IsSelective(options.scan.selection) ? " that match the selection" : "");
    } else {
      std::printf("Saved %" PRIu64 " files (%s) into:\n", outcome.files,
                  FormatByteSize(static_cast<int64_t>(outcome.bytes)).c_str());
      for (const auto& folder : outcome.folders) std::printf("  %s\n", AbsolutePath(folder).c_str());
      if (report) std::printf("The list of saved files with their SHA-256 is in %s\n", report->json.c_str());
      if (outcome.failed) std::printf("%" PRIu64 " files could not be saved.\n", outcome.failed);
      if (outcome.damaged) {
        std::printf("%" PRIu64 " files were saved damaged: parts of them could not be read.\n",
                    outcome.damaged);
      }
      if (outcome.cancelled)
        std::printf("Saving was stopped before it ended: the files saved are a part only.\n");
    }
    PrintUnreadableSummary(unreadable, stdout);
    if (!result.scanCompleted) PrintScanSummary(result, deviceSectors);
  }
  if (!result.scanCompleted || outcome.cancelled) {
    std::fprintf(stderr, "velmora: stopped before the end; what was found and saved is partial\n");
    return EXIT_STOPPED;
  }
  const bool reportMissing = selected > 0 && !report;
  return outcome.failed || outcome.damaged || unreadableData || reportMissing ? EXIT_SOME_FAILED : EXIT_DONE;
}

}  // namespace velmora::cli
