/*
 * Runs a save on a worker thread, either of the checked files under a root or of one node. Start
 * launches Run, which picks the variant, stores the outcome under the lock and then emits
 * finished(). Meanwhile the recovery code reports progress through the callbacks at the end, and
 * Snapshot reads those figures from another thread. Counters are atomic, while the current file's
 * name and the outcome share one mutex. TakeOutcome joins the worker and hands the result over.
 */
#include "app/screens/save_job.h"

#include <filesystem>
#include <system_error>

#include "app/ntfs_record_reader_adapter.h"
#include "app/save_flow.h"
#include "filetree/file_properties.h"
#include "filetree/file_system_node.h"
#include "filetree/recover/parallel_save.h"
#include "filetree/recover/recover_volume.h"

namespace velmora {

// The caller owns the returned job unless it passes a parent, which then deletes it.
SaveJob* SaveJob::SaveChecked(CFileNode* root, IStorageDev* device, std::string destination,
                              QObject* parent) {
  return new SaveJob(root, device, std::move(destination), false, parent);
}

SaveJob* SaveJob::SaveOne(CFileNode* node, IStorageDev* device, std::string path, QObject* parent) {
  return new SaveJob(node, device, std::move(path), true, parent);
}

SaveJob::SaveJob(CFileNode* node, IStorageDev* device, std::string destination, bool single, QObject* parent)
    : QObject(parent), node_(node), device_(device), destination_(std::move(destination)), single_(single) {}

SaveJob::~SaveJob() {
  // The flag goes up before the join, so that the worker can stop early; the join must finish
  // before the members it uses are destroyed.
  cancelled_ = true;
  if (worker_.joinable()) worker_.join();
}

void SaveJob::Start() {
  // The thread stays joinable after its work is done, so a second Start does nothing until the
  // outcome has been taken.
  if (worker_.joinable()) return;
  worker_ = std::thread([this] { Run(); });
}

void SaveJob::Run() {
  SaveOutcome outcome;
  if (single_) {
    RunSaveOne(outcome);
  } else {
    RunSaveChecked(outcome);
  }
  {
    std::lock_guard<std::mutex> lock(lock_);
    outcome_ = std::move(outcome);
  }
  // Emitted on the worker thread after the outcome is stored and the lock released, so a receiver
  // finds the result ready.
  emit finished();
}

void SaveJob::SetReportSource(std::string source, bool scanComplete) {
  // The worker reads these fields without the lock, so they have to be set before Start.
  reportSource_ = std::move(source);
  scanComplete_ = scanComplete;
}

void SaveJob::RunSaveChecked(SaveOutcome& outcome) {
  SaveRequest request;
  request.root = node_;
  request.device = device_;
  request.destination = destination_;
  request.source = reportSource_;
  request.scanComplete = scanComplete_;
  SaveResult saved = SaveCheckedFiles(request, this, [&outcome](const FileOutcome& file) {
    // A damaged file that was saved is listed apart from the failures; it still counts as saved.
    if (file.saved && file.damaged) outcome.damagedPaths.push_back(file.path);
    if (file.saved) return;
    FileOutcome failed = file;
    outcome.failed.push_back(std::move(failed));
  });
  outcome.folders = std::move(saved.folders);
  outcome.filesSaved = saved.summary.filesSaved;
  outcome.bytesWritten = saved.summary.bytesSaved;
  outcome.filesDamaged = saved.summary.filesDamaged;
  outcome.cancelled = saved.summary.stopped;
  // The counts above are copied out first because this moves the summary away.
  outcome.summary = std::move(saved.summary);
  outcome.report = std::move(saved.report);
  outcome.reportError = std::move(saved.reportError);
}

void SaveJob::RunSaveOne(SaveOutcome& outcome) {
  NtfsRecordReaderAdapter recordReader(device_);
  IFileProperties* properties = node_->GetProperties();
  const int64_t size = properties != nullptr ? properties->GetSize() : 0;
  // A missing or negative size is announced as a total of 0 bytes.
  BeginRecovery(1, size > 0 ? static_cast<uint64_t>(size) : 0);
  if (properties != nullptr) SetCurrentFile(properties->GetName());
  RecoveryJob job;
  job.recordReader = &recordReader;
  outcome.singleSaved = RecoverSingleFile(this, device_, node_, &job, destination_, false);
  // A cancel that comes after the file was saved completely does not turn the save into a
  // cancelled one, unless the job itself reports an abort.
  outcome.cancelled = job.aborted || (!outcome.singleSaved && cancelled_.load());
  outcome.filesSaved = job.filesSaved;
  outcome.bytesWritten = job.bytesWritten;
  outcome.filesDamaged = job.filesDamaged;
  for (FileOutcome& file : job.outcomes) {
    if (file.saved) continue;
    // The user gave up on this file: what was written of it goes too.
    if (outcome.cancelled && !file.keptAs.empty()) {
      std::error_code ignored;
      std::filesystem::remove(file.keptAs, ignored);
      file.keptAs.clear();
    }
    // Path and reason are copied before the next line moves the file's record away.
    outcome.summary.failures.emplace_back(file.path, file.reason);
    outcome.failed.push_back(std::move(file));
  }
  outcome.summary.filesSaved = outcome.singleSaved ? 1 : 0;
  outcome.summary.filesDamaged = outcome.singleSaved ? job.filesDamaged : 0;
  outcome.summary.filesFailed = outcome.failed.size();
  outcome.summary.bytesSaved = outcome.singleSaved ? job.bytesWritten : 0;
  outcome.summary.stopped = outcome.cancelled;
}

SaveFigures SaveJob::Snapshot() const {
  // The counters are loaded one by one, so the figures may come from slightly different moments.
  SaveFigures figures;
  figures.totalFiles = totalFiles_.load();
  figures.totalBytes = totalBytes_.load();
  figures.filesDone = filesDone_.load();
  figures.savedBytes = savedBytes_.load();
  std::lock_guard<std::mutex> lock(lock_);
  figures.currentFile = currentFile_;
  return figures;
}

SaveOutcome SaveJob::TakeOutcome() {
  // Waits for a running save to end, so this must be called from a thread other than the worker.
  // The outcome is moved out and can be taken once.
  if (worker_.joinable()) worker_.join();
  std::lock_guard<std::mutex> lock(lock_);
  return std::move(outcome_);
}

void SaveJob::BeginRecovery(int32_t fileCount, uint64_t totalBytes) {
  totalFiles_ = fileCount;
  totalBytes_ = totalBytes;
}

int32_t SaveJob::FileDone(int32_t count) {
  filesDone_ += count;
  return Poll();
}

int32_t SaveJob::AddBytes(uint64_t bytes) {
  savedBytes_ += bytes;
  return Poll();
}

void SaveJob::SubtractBytes(uint32_t bytes) {
  uint64_t saved = savedBytes_.load();
  // A failed exchange reloads `saved`, so the difference is worked out again from the current
  // count. It stops at 0: taking 500 from 300 gives 0 instead of wrapping round.
  while (!savedBytes_.compare_exchange_weak(saved, saved > bytes ? saved - bytes : 0)) {
  }
}

int32_t SaveJob::SetCurrentFile(const char16_t* name) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    // The name is copied into a QString, so the caller's buffer need not outlive the call; null
    // clears it.
    currentFile_ = name != nullptr ? QString::fromUtf16(name) : QString();
  }
  return Poll();
}

}  // namespace velmora
