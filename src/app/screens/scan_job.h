// The scan-and-build flow run for the desktop wizard: the flow runs on a worker thread of its
// own, and everything it reports (scan range and progress, counters, tree-building steps,
// the end) reaches the dialogs as queued signals, so only the interface thread touches
// widgets. Cancelling is an atomic flag the worker reads at its next check.
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "app/scan_and_build_flow.h"
#include "app/screens/wizard_scan_options.h"
#include "scan/dir_build_callback.h"
#include "scan/intelligent_search_callback.h"
#include "scan/scan_options.h"

namespace velmora {

// The counters the scan dialog shows, in the order of the statistics block.
struct ScanCounters {
  quint64 fatBootRecords = 0;
  quint64 fatFolders = 0;
  quint64 ntfsBootRecords = 0;
  quint64 ntfsFileRecords = 0;
  quint64 filesIdentified = 0;
  quint64 totalFilesFound = 0;
};

class ScanJob : public QObject, private IScanFlowProgress {
  Q_OBJECT
 public:
  // `request.device` must outlive the job. The scan runs with a copy of the wizard's scan
  // options as they are now.
  explicit ScanJob(ScanAndBuildRequest request, QObject* parent = nullptr);
  // Asks the worker to stop and waits for it.
  ~ScanJob() override;

  void Start();
  // The scan stops at its next chunk and the flow goes on with what it found.
  void CancelScan() { scanCancelled_ = true; }
  // The tree build stops; the flow discards every tree of the run.
  void CancelBuild() { buildCancelled_ = true; }

  // After finished(): the flow's result (the root is moved out).
  ScanAndBuildResult TakeResult();

 signals:
  void scanRange(qint64 first, qint64 last);
  void scanProgress(qint64 position);
  void countersChanged(velmora::ScanCounters counters);
  void buildStarted();
  void buildStep(QString text, int total);
  void buildPosition(int position);
  void finished();

 private:
  class ScanReporter : public IIntelligentSearchCallback {
   public:
    explicit ScanReporter(ScanJob& job) : job_(job) {}
    void SetProgress(uint64_t chunkIndex) override;
    void SetRange(uint64_t first, uint64_t last) override;
    bool IsCancelled() override { return job_.scanCancelled_.load(); }
    void PumpMessages() override {}
    void GetStatistics(SearchStatistics* out) override { *out = statistics_; }
    void SetStatistics(const SearchStatistics* in) override;

   private:
    ScanJob& job_;
    SearchStatistics statistics_;
    std::chrono::steady_clock::time_point lastProgress_{};
    std::chrono::steady_clock::time_point lastCounters_{};
  };

  class BuildReporter : public IDIRBuildCallback {
   public:
    explicit BuildReporter(ScanJob& job) : job_(job) {}
    int32_t BeginStep(const wchar_t* text, int32_t total) override;
    int32_t Advance(int32_t delta) override;
    int32_t SetPosition(int32_t position) override;
    int32_t EndStep() override;
    int32_t Poll() override { return job_.buildCancelled_.load() ? -1 : 0; }
    int32_t IsStopRequested() override { return job_.buildCancelled_.load() ? 1 : 0; }

   private:
    void Report(bool force);
    ScanJob& job_;
    int32_t position_ = 0;
    int32_t total_ = 0;
    std::chrono::steady_clock::time_point lastReport_{};
  };

  IIntelligentSearchCallback* ScanCallback() override { return &scan_; }
  IDIRBuildCallback* BuildCallback() override;
  void Run();

  ScanAndBuildRequest request_;
  ScanOptions options_;
  std::atomic_bool scanCancelled_{false};
  std::atomic_bool buildCancelled_{false};
  ScanReporter scan_{*this};
  BuildReporter build_{*this};
  std::mutex resultLock_;
  ScanAndBuildResult result_;
  std::thread worker_;
};

}  // namespace velmora

Q_DECLARE_METATYPE(velmora::ScanCounters)
