/*
 * Rewrites one progress line in place on standard error. Start sets the phase and draws it at
 * zero, Update redraws it, and Finish or the destructor wipes it, after which Start can begin
 * another phase. These calls take the mutex, and Draw relies on its caller holding it, so it must
 * not lock again.
 */
#include "cli/progress_bar.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "platform/terminal.h"

namespace velmora::cli {

using Clock = std::chrono::steady_clock;

std::string FormatDuration(double seconds) {
  if (seconds < 0) seconds = 0;
  // Rounds to whole seconds before the unit is chosen: 59.7 becomes 60 and prints as "1m00s",
  // while 59.4 stays below a minute and prints as "59.4s".
  const auto total = static_cast<uint64_t>(seconds + 0.5);
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%" PRIu64 "h%02" PRIu64 "m%02" PRIu64 "s", total / 3600,
                  total / 60 % 60, total % 60);
  } else if (total >= 60) {
    std::snprintf(text, sizeof text, "%" PRIu64 "m%02" PRIu64 "s", total / 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%.1fs", seconds);
  }
  return text;
}

ProgressBar::ProgressBar(bool enabled) : enabled_(enabled && platform::StandardErrorIsTerminal()) {}

ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::Start(const std::string& phase, uint64_t total, uint64_t unitBytes) {
  std::lock_guard lock(mutex_);
  phase_ = phase;
  total_ = total;
  unitBytes_ = unitBytes;
  started_ = Clock::now();
  lastDraw_ = {};
  active_ = enabled_;
  if (active_) Draw(0, true);
}

void ProgressBar::Update(uint64_t done) {
  std::lock_guard lock(mutex_);
  if (active_) Draw(done, false);
}

void ProgressBar::Finish() {
  std::lock_guard lock(mutex_);
  if (!active_) return;
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  active_ = false;
}

void ProgressBar::Draw(uint64_t done, bool force) {
  const auto now = Clock::now();
  if (!force && now - lastDraw_ < std::chrono::milliseconds(100)) return;
  lastDraw_ = now;

  const double share = total_ ? std::min(1.0, static_cast<double>(done) / static_cast<double>(total_)) : 0.0;
  const double elapsed = std::chrono::duration<double>(now - started_).count();
  std::string rate;
  if (unitBytes_ && elapsed > 0.2) {
    char text[32];
    std::snprintf(text, sizeof text, " %.1f MB/s", static_cast<double>(done * unitBytes_) / elapsed / 1e6);
    rate = text;
  }
  std::string left;
  // Assumes a steady pace: a quarter done after 10 s gives 10 / 0.25 - 10 = 30 s left.
  if (share > 0.01 && elapsed > 0.5) left = " " + FormatDuration(elapsed / share - elapsed) + " left";

  const int columns = platform::TerminalColumns();
  // The fixed characters around the bar take 8 columns, so 12 leaves 4 spare. With 80 columns and
  // 27 characters of text, 41 is cut to 40.
  const int barWidth =
      std::clamp(columns - static_cast<int>(phase_.size() + rate.size() + left.size()) - 12, 10, 40);
  const int filled = static_cast<int>(share * barWidth);
  std::string bar(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(barWidth - filled), '-');
  std::fprintf(stderr, "\r\033[K%s [%s] %3d%%%s%s", phase_.c_str(), bar.c_str(),
               static_cast<int>(share * 100), rate.c_str(), left.c_str());
  std::fflush(stderr);
}

}  // namespace velmora::cli
