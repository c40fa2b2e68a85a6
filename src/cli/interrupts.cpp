/*
 * Keeps the process-wide interrupt count, ends the process on a second Ctrl-C, and can raise
 * SIGINT itself at a planned point of progress. Long work compares the count with an earlier
 * reading.
 */
#include "cli/interrupts.h"

#include <csignal>
#include <cstdlib>
#include <string>

#include "cli/cli.h"
#include "platform/terminal.h"

namespace velmora::cli {
namespace {

struct PlannedInterrupt {
  bool armed = false;
  InterruptPhase phase = InterruptPhase::Scan;
  uint64_t at = 0;
};

PlannedInterrupt ReadPlan() {
  PlannedInterrupt plan;
  const char* text = std::getenv("VELMORA_INTERRUPT_AT");
  if (text == nullptr) return plan;
  const std::string value(text);
  const auto colon = value.find(':');
  if (colon == std::string::npos) return plan;
  const std::string phase = value.substr(0, colon);
  if (phase != "scan" && phase != "save") return plan;
  char* end = nullptr;
  const unsigned long long at = std::strtoull(value.c_str() + colon + 1, &end, 10);
  // Needs digits and nothing after them: "save:4096" arms at 4096, while "save:" and "scan:5x"
  // leave the plan unarmed.
  if (end == value.c_str() + colon + 1 || *end != '\0') return plan;
  plan.armed = true;
  plan.phase = phase == "scan" ? InterruptPhase::Scan : InterruptPhase::Save;
  plan.at = at;
  return plan;
}

}  // namespace

std::atomic<int>& Interrupts() {
  static std::atomic<int> count{0};
  return count;
}

void OnSecondInterrupt() {
  static const char MESSAGE[] = "\nvelmora: interrupted\n";
  // The size drops the terminating zero byte.
  platform::WriteStandardErrorNow(MESSAGE, sizeof MESSAGE - 1);
  platform::ExitNow(EXIT_STOPPED);
}

void MaybeInterruptAt(InterruptPhase phase, uint64_t progress) {
  static PlannedInterrupt plan = ReadPlan();
  if (!plan.armed || plan.phase != phase || progress < plan.at) return;
  // Disarmed before raising, so later progress beyond the threshold does not raise again.
  plan.armed = false;
  std::raise(SIGINT);
}

}  // namespace velmora::cli
