// The command line's face of the flow's progress: the scan and each tree build drive the
// progress bar, and Ctrl-C asks them to stop.
#pragma once

#include <atomic>

#include "app/scan_and_build_flow.h"
#include "cli/progress_bar.h"
#include "scan/dir_build_callback.h"
#include "scan/intelligent_search_callback.h"
#include "scan/search_statistics.h"

namespace velmora::cli {

class CliScanCallback : public IIntelligentSearchCallback {
 public:
  CliScanCallback(ProgressBar& bar, const std::atomic<int>& interrupts)
      : bar_(bar), interrupts_(interrupts) {}
  void SetProgress(uint64_t chunkIndex) override;
  void SetRange(uint64_t first, uint64_t last) override;
  // The first Ctrl-C stops the scan; the flow goes on with what was found so far.
  bool IsCancelled() override { return interrupts_.load() > 0; }
  void PumpMessages() override {}
  void GetStatistics(SearchStatistics* out) override { *out = statistics_; }
  void SetStatistics(const SearchStatistics* in) override { statistics_ = *in; }

 private:
  ProgressBar& bar_;
  const std::atomic<int>& interrupts_;
  SearchStatistics statistics_;
};

class CliBuildCallback : public IDIRBuildCallback {
 public:
  CliBuildCallback(ProgressBar& bar, const std::atomic<int>& interrupts)
      : bar_(bar), interrupts_(interrupts) {}
  // A build is stopped by an interrupt that arrives after it began.
  void Arm() { interruptsAtStart_ = interrupts_.load(); }
  int32_t BeginStep(const wchar_t* text, int32_t total) override;
  int32_t Advance(int32_t delta) override;
  int32_t SetPosition(int32_t position) override;
  int32_t EndStep() override;
  int32_t Poll() override { return Stopped() ? -1 : 0; }
  int32_t IsStopRequested() override { return Stopped() ? 1 : 0; }

 private:
  bool Stopped() const { return interrupts_.load() > interruptsAtStart_; }

  ProgressBar& bar_;
  const std::atomic<int>& interrupts_;
  int interruptsAtStart_ = 0;
  int64_t position_ = 0;
  int64_t total_ = 0;
};

class CliScanFlowProgress : public IScanFlowProgress {
 public:
  CliScanFlowProgress(ProgressBar& bar, const std::atomic<int>& interrupts)
      : scan_(bar, interrupts), build_(bar, interrupts) {}
  IIntelligentSearchCallback* ScanCallback() override { return &scan_; }
  IDIRBuildCallback* BuildCallback() override {
    build_.Arm();
    return &build_;
  }

 private:
  CliScanCallback scan_;
  CliBuildCallback build_;
};

}  // namespace velmora::cli
