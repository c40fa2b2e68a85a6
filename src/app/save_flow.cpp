#include "app/save_flow.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <unordered_set>
#include <utility>

#include "app/ntfs_record_reader_adapter.h"
#include "app/report_fields.h"
#include "filetree/file_properties.h"
#include "filetree/file_system_node.h"
#include "filetree/recover/parallel_save.h"
#include "filetree/recover/recover_volume.h"
#include "filetree/recover/safe_name.h"
#include "platform/file_system_space.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Outcomes are reported in batches, so that a batch of entries costs little memory.
constexpr size_t kReportBatch = 1024;
constexpr const char* kVolumeFolderFailed =
    "the folder for its volume could not be created in the destination";

// The folders from the volume root down to `node`'s parent, as the writer names them.
std::string FolderBelowVolume(CFileNode* volume, CFileNode* node) {
  std::vector<std::string> names;
  for (CFileNode* n = node ? node->parent : nullptr; n != nullptr && n != volume; n = n->parent) {
    names.push_back(SafeNameOf(n->GetProperties()));
  }
  std::string path;
  for (auto it = names.rbegin(); it != names.rend(); ++it) path += "/" + *it;
  return path;
}

uint64_t SizeOf(CFileNode* node) {
  IFileProperties* p = node ? node->GetProperties() : nullptr;
  return p && p->GetSize() > 0 ? static_cast<uint64_t>(p->GetSize()) : 0;
}

class SaveRun {
 public:
  SaveRun(const SavedFileObserver& observer, SaveResult* result) : observer_(observer), result_(result) {}

  SavedFilesReport& Report() { return report_; }
  bool ReportOpen() const { return reportOpen_; }
  void SetReportOpen(bool open) { reportOpen_ = open; }

  // The writer's outcomes of one volume saved into `folder`, taken in batches.
  void TakeOutcomes(std::vector<FileOutcome>& outcomes, CFileNode* volume, const std::string& folder) {
    for (size_t start = 0; start < outcomes.size(); start += kReportBatch) {
      const size_t end = std::min(outcomes.size(), start + kReportBatch);
      std::vector<ReportEntry> entries;
      entries.reserve(end - start);
      for (size_t i = start; i < end; ++i) {
        FileOutcome& outcome = outcomes[i];
        if (!outcome.saved) outcome.path = FailedPath(outcome, volume, folder);
        Count(outcome);
        entries.push_back(MakeReportEntry(outcome.node, outcome.saved, outcome.damaged, outcome.path,
                                          outcome.keptAs, outcome.reason));
        if (outcome.saved) entries.back().sha256 = std::move(outcome.sha256);
      }
      for (size_t i = start; i < end; ++i) {
        if (reportOpen_) report_.Add(entries[i - start]);
        if (observer_) observer_(outcomes[i]);
        outcomes[i] = FileOutcome{};  // what was reported is let go
      }
    }
    outcomes.clear();
    outcomes.shrink_to_fit();
  }

  // The volume's own folder could not be created: each of its checked files failed, once.
  void FailVolume(CFileNode* volume, const std::string& folder) {
    for (CFileNode* node = volume->firstChild; node != nullptr;) {
      IFileProperties* p = node->GetProperties();
      const bool checked = p != nullptr && p->GetCheckState() != CHECK_NONE;
      if (checked && node->IsFolder() && node->firstChild != nullptr) {
        node = node->firstChild;
        continue;
      }
      if (checked && !node->IsFolder()) {
        FileOutcome outcome;
        outcome.node = node;
        outcome.path = Unique(folder + FolderBelowVolume(volume, node) + "/" + SafeNameOf(p));
        outcome.reason = kVolumeFolderFailed;
        Count(outcome);
        if (reportOpen_) {
          report_.Add(MakeReportEntry(node, false, false, outcome.path, outcome.keptAs, outcome.reason));
        }
        if (observer_) observer_(outcome);
      }
      while (node != nullptr && node != volume && node->nextSibling == nullptr) node = node->parent;
      node = node == nullptr || node == volume ? nullptr : node->nextSibling;
    }
  }

 private:
  void Count(const FileOutcome& outcome) {
    SaveSummary& summary = result_->summary;
    if (outcome.saved) {
      ++summary.filesSaved;
      summary.bytesSaved += SizeOf(outcome.node);
      if (outcome.damaged) ++summary.filesDamaged;
      return;
    }
    ++summary.filesFailed;
    summary.failures.emplace_back(outcome.path, outcome.reason);
    result_->failuresKeptAs.push_back(outcome.keptAs);
  }

  // The path a failed file was meant to have. When its folder could not be made the writer
  // tried it in the volume's folder; the report names it in the folder it belongs to, so
  // that two files of the same name in two such folders stay apart.
  std::string FailedPath(const FileOutcome& outcome, CFileNode* volume, const std::string& folder) {
    const std::string below = FolderBelowVolume(volume, outcome.node);
    std::string path = outcome.path;
    const bool fellBack = !below.empty() && fs::path(path).parent_path() == fs::path(folder);
    if (path.empty() || fellBack) {
      const std::string name = path.empty()
                                   ? SafeNameOf(outcome.node ? outcome.node->GetProperties() : nullptr)
                                   : fs::path(path).filename().string();
      path = folder + below + "/" + name;
    }
    return Unique(AbsolutePath(path));
  }

  // A failure path not listed yet: a damaged tree may hold one name twice in a folder.
  std::string Unique(const std::string& path) {
    if (failedPaths_.insert(path).second) return path;
    const fs::path p(path);
    const std::string stem = (p.parent_path() / p.stem()).string();
    const std::string extension = p.extension().string();
    for (uint32_t n = 0;; ++n) {
      char suffix[16];
      std::snprintf(suffix, sizeof suffix, "_%03u", n);
      std::string candidate = stem;
      candidate.append(suffix).append(extension);
      if (failedPaths_.insert(candidate).second) return candidate;
    }
  }

  const SavedFileObserver& observer_;
  SaveResult* result_;
  SavedFilesReport report_;
  bool reportOpen_ = false;
  std::unordered_set<std::string> failedPaths_;
};

// The room kept for the end of the report while the save runs. A small destination keeps
// none: every page it has may be wanted for the files, its report is short, and the report
// ends at its last whole entry anyway when the room runs out.
constexpr uint64_t kReserveFromAvailable = uint64_t{64} << 20;

uint64_t ReserveFor(const std::string& destination) {
  const auto space = platform::QueryFileSystemSpace(destination);
  return space && space->availableBytes >= kReserveFromAvailable ? REPORT_RESERVE_BYTES : 0;
}

}  // namespace

SaveResult SaveCheckedFiles(const SaveRequest& request, IFileRecoverCallback* callback,
                            const SavedFileObserver& observer) {
  SaveResult result;
  auto* root = static_cast<CFileSystemNode*>(request.root);
  if (root == nullptr) return result;
  const std::string destination = AbsolutePath(request.destination);
  SaveRun run(observer, &result);
  if (request.writeReport) {
    run.SetReportOpen(run.Report().Open(destination, request.source, request.scanComplete,
                                        ReserveFor(destination), &result.reportError));
  }
  // Files whose data lies inside their NTFS record are read back through the NTFS reader.
  NtfsRecordReaderAdapter recordReader(request.device);
  CheckCounters counters;
  root->GetCheckCounters(&counters);
  if (callback)
    callback->BeginRecovery(static_cast<int32_t>(counters.checkedFileCount), counters.checkedBytes);
  // One top-level node per scanned volume, and the carved files' folder.
  for (CFileNode* volume = root->firstChild; volume != nullptr && !result.summary.stopped;
       volume = volume->nextSibling) {
    IFileProperties* p = volume->GetProperties();
    if (!volume->IsFileSystemNode() || p == nullptr || p->GetCheckState() == CHECK_NONE) continue;
    RecoveryJob job;
    job.callback = callback;
    job.device = request.device;
    job.root = volume;
    job.destination = destination;
    job.recordReader = &recordReader;
    job.saveWorkers = request.saveWorkers > 0 ? request.saveWorkers : SAVE_WORKERS;
    // The report's hashes are taken as the files are written, not read back.
    job.hashWritten = run.ReportOpen();
    job.cardOrder = request.cardOrder;
    if (!RecoverVolumeAsync(&job)) {
      run.FailVolume(volume, destination + "/" + SafeNameOf(p));
      continue;
    }
    result.folders.push_back(AbsolutePath(job.createdFolder));
    result.summary.stopped = job.aborted;
    run.TakeOutcomes(job.outcomes, volume, job.createdFolder);
  }
  SaveSummary& summary = result.summary;
  if (summary.stopped) {
    const uint64_t done = summary.filesSaved + summary.filesFailed;
    summary.filesSkipped = counters.checkedFileCount > done ? counters.checkedFileCount - done : 0;
  }
  if (run.ReportOpen()) {
    result.report = run.Report().Finish(request.scanComplete && !summary.stopped, &result.reportError);
    result.reportEntriesLeftOut = run.Report().EntriesLeftOut();
  }
  return result;
}

}  // namespace velmora
