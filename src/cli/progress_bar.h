// A one-line progress display on standard error: phase, bar, share done, throughput and
// time left. Drawn only on a terminal and not with --quiet; redrawn at most ten times a second.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace velmora::cli {

class ProgressBar {
 public:
  explicit ProgressBar(bool enabled);
  ~ProgressBar();

  // Starts a phase whose work is `total` units; `unitBytes` converts units to bytes for the
  // throughput (0: no throughput is shown).
  void Start(const std::string& phase, uint64_t total, uint64_t unitBytes);
  void Update(uint64_t done);
  // Clears the line; the phase's final state is left to the caller's summary.
  void Finish();

 private:
  void Draw(uint64_t done, bool force);

  bool enabled_;
  bool active_ = false;
  std::mutex mutex_;
  std::string phase_;
  uint64_t total_ = 0;
  uint64_t unitBytes_ = 0;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point lastDraw_;
};

// "1h02m03s" style durations for the summary and the time left.
std::string FormatDuration(double seconds);

}  // namespace velmora::cli
