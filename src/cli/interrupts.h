// The process's count of Ctrl-C presses: the first asks long work to wind down with what it
// has, a second ends the process.
#pragma once

#include <atomic>
#include <cstdint>

namespace velmora::cli {

std::atomic<int>& Interrupts();

// What a second Ctrl-C means to the command line: "velmora: interrupted" on standard error and
// the end of the process at once with EXIT_STOPPED, as the first would have reported. Runs in
// the signal handler (platform::InstallInterruptHandler).
void OnSecondInterrupt();

// A planned interrupt, for checking what a stopped run leaves behind without racing a real
// Ctrl-C against the work: VELMORA_INTERRUPT_AT="scan:N" sends the process SIGINT once N scan
// chunks are done, "save:N" once N bytes have been saved. Read once, at the first call.
enum class InterruptPhase { Scan, Save };
void MaybeInterruptAt(InterruptPhase phase, uint64_t progress);

}  // namespace velmora::cli
