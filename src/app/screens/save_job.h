// A save run for the desktop wizard: the checked files of every checked volume into new
// folders below a destination, or one file into a chosen path. The recovery writer runs
// on a worker thread; the window reads the running figures with Snapshot() on its own
// clock and learns the end from a queued signal, so only the interface thread touches
// widgets. Cancelling is an atomic flag the writer sees at its next callback.
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/save_summary.h"
#include "app/saved_files_report.h"
#include "filetree/file_node.h"
#include "filetree/recover/file_recover_callback.h"
#include "filetree/recover/recovery_context.h"

namespace velmora {

class IStorageDev;

struct SaveFigures {
  int32_t totalFiles = 0;
  uint64_t totalBytes = 0;
  int32_t filesDone = 0;
  uint64_t savedBytes = 0;
  QString currentFile;
};

struct SaveOutcome {
  // The figures of the save, counted as the command line counts them (save-all and single
  // file alike).
  SaveSummary summary;
  // report.json and report.csv in the destination (save-all); why they are missing.
  std::optional<ReportPaths> report;
  std::string reportError;
  // The folders created, one per volume saved (save-all); empty for a single file.
  std::vector<std::string> folders;
  uint64_t filesSaved = 0;
  uint64_t bytesWritten = 0;
  uint64_t filesDamaged = 0;
  // Every file that could not be saved, with the reason (paths as in summary.failures).
  std::vector<FileOutcome> failed;
  // The saved files that are damaged (some sectors unreadable, zeros there), as saved.
  std::vector<std::string> damagedPaths;
  bool cancelled = false;
  // Single file: written completely.
  bool singleSaved = false;
};

class SaveJob : public QObject, private IFileRecoverCallback {
  Q_OBJECT
 public:
  // Every checked volume below `root` (the root of all trees) into `destination`, an
  // existing folder. `device` must outlive the job.
  static SaveJob* SaveChecked(CFileNode* root, IStorageDev* device, std::string destination,
                              QObject* parent = nullptr);
  // `node` alone into `path`, which must not exist yet; a cancelled or failed file leaves
  // nothing under `path`.
  static SaveJob* SaveOne(CFileNode* node, IStorageDev* device, std::string path, QObject* parent = nullptr);
  // Asks the writer to stop and waits for it.
  ~SaveJob() override;

  // What the save-all report names as its source, and whether the scan read all of it
  // (the report is "complete" only then). Before Start().
  void SetReportSource(std::string source, bool scanComplete);

  void Start();
  void Cancel() { cancelled_ = true; }
  bool CancelRequested() const { return cancelled_.load(); }
  SaveFigures Snapshot() const;
  // After finished().
  SaveOutcome TakeOutcome();

 signals:
  void finished();

 private:
  SaveJob(CFileNode* node, IStorageDev* device, std::string destination, bool single, QObject* parent);
  void Run();
  void RunSaveChecked(SaveOutcome& outcome);
  void RunSaveOne(SaveOutcome& outcome);

  void BeginRecovery(int32_t fileCount, uint64_t totalBytes) override;
  int32_t FileDone(int32_t count) override;
  int32_t AddBytes(uint64_t bytes) override;
  void SubtractBytes(uint32_t bytes) override;
  int32_t SetCurrentFile(const char16_t* name) override;
  int32_t Poll() override { return cancelled_.load() ? RECOVER_CALLBACK_STOP : 0; }

  CFileNode* node_;
  IStorageDev* device_;
  std::string destination_;
  bool single_;
  std::string reportSource_;
  bool scanComplete_ = true;
  std::atomic_bool cancelled_{false};
  std::atomic<int32_t> totalFiles_{0};
  std::atomic<uint64_t> totalBytes_{0};
  std::atomic<int32_t> filesDone_{0};
  std::atomic<uint64_t> savedBytes_{0};
  mutable std::mutex lock_;
  QString currentFile_;
  SaveOutcome outcome_;
  std::thread worker_;
};

}  // namespace velmora
