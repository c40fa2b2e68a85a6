/*
 * Runs a save on its own worker thread and reports progress while it runs. Start launches Run,
 * which saves either the checked volumes or one file, passing the job itself to the recovery code
 * as its callback. That code's calls update atomic counters and a name guarded by the lock, which
 * Snapshot reads from another thread. The outcome is stored before finished is emitted, and
 * TakeOutcome then hands it over.
 */
#include "app/save_job.h"

#include <filesystem>
#include <system_error>

#include "app/ntfs_record_reader_adapter.h"
#include "filetree/file_properties.h"
#include "filetree/file_system_node.h"
#include "filetree/recover/parallel_save.h"
#include "filetree/recover/recover_volume.h"

namespace velmora {

// The job comes back idle until Start is called; a parent, if given, deletes it.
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
  // Raised before the join, so that RunSaveChecked goes on to no further volume once the current
  // one is saved. The join must come before the members go, as the worker uses them.
  cancelled_ = true;
  if (worker_.joinable()) worker_.join();
}

void SaveJob::Start() {
  // A thread that has ended stays joinable until it is joined, so a second Start does nothing
  // before TakeOutcome.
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
  // Emitted on the worker thread: a slot run directly here must not call TakeOutcome, which would
  // join the thread from itself.
  emit finished();
}

void SaveJob::RunSaveChecked(SaveOutcome& outcome) {
  // The cast is unchecked, so SaveChecked must be given a CFileSystemNode.
  auto* root = static_cast<CFileSystemNode*>(node_);
  // Files whose data lies inside their NTFS record are read back through the NTFS reader.
  NtfsRecordReaderAdapter recordReader(device_);
  CheckCounters counters;
  root->GetCheckCounters(&counters);
  BeginRecovery(static_cast<int32_t>(counters.checkedFileCount), counters.checkedBytes);
  // One top-level node per scanned volume, and the carved files' folder.
  for (CFileNode* volume = root->firstChild; volume != nullptr && !outcome.cancelled;
       volume = volume->nextSibling) {
    IFileProperties* properties = volume->GetProperties();
    if (!volume->IsFileSystemNode() || properties == nullptr || properties->GetCheckState() == CHECK_NONE)
      continue;
    RecoveryJob job;
    job.callback = this;
    job.device = device_;
    job.root = volume;
    job.destination = destination_;
    job.recordReader = &recordReader;
    job.saveWorkers = SAVE_WORKERS;
    // Despite the name, the code below relies on the job's results being filled in on return.
    if (!RecoverVolumeAsync(&job)) {
      // The volume's folder could not be created: every checked file of it failed.
      FileOutcome failed;
      failed.node = volume;
      failed.path = destination_;
      failed.reason = "its folder could not be created in the destination";
      // One entry stands for the whole volume, so the length of this list is not a count of files.
      outcome.failed.push_back(std::move(failed));
      continue;
    }
    outcome.folders.push_back(job.createdFolder);
    outcome.filesSaved += job.filesSaved;
    outcome.bytesWritten += job.bytesWritten;
    outcome.filesDamaged += job.filesDamaged;
    outcome.cancelled = job.aborted || cancelled_.load();
    for (FileOutcome& file : job.outcomes) {
      if (file.saved && file.damaged) outcome.damagedPaths.push_back(file.path);
      if (!file.saved) outcome.failed.push_back(std::move(file));
    }
  }
}

void SaveJob::RunSaveOne(SaveOutcome& outcome) {
  NtfsRecordReaderAdapter recordReader(device_);
  IFileProperties* properties = node_->GetProperties();
  const int64_t size = properties != nullptr ? properties->GetSize() : 0;
  // A negative size counts as 0; cast directly, -1 would become a total of 2^64 - 1.
  BeginRecovery(1, size > 0 ? static_cast<uint64_t>(size) : 0);
  if (properties != nullptr) SetCurrentFile(properties->GetName());
  RecoveryJob job;
  job.recordReader = &recordReader;
  outcome.singleSaved = RecoverSingleFile(this, device_, node_, &job, destination_, false);
  // A cancel that arrives after the file was saved whole does not make the save a cancelled one.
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
    outcome.failed.push_back(std::move(file));
  }
}

SaveFigures SaveJob::Snapshot() const {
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
  // Joined before locking: Run needs the lock to store its outcome, so waiting with it held would
  // deadlock.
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
  // Stops at 0 instead of wrapping: 5000 less 4096 gives 904, 100 less 4096 gives 0. A failed
  // exchange reloads the current count, so bytes added meanwhile are kept.
  while (!savedBytes_.compare_exchange_weak(saved, saved > bytes ? saved - bytes : 0)) {
  }
}

int32_t SaveJob::SetCurrentFile(const char16_t* name) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    currentFile_ = name != nullptr ? QString::fromUtf16(name) : QString();
  }
  return Poll();
}

}  // namespace velmora
