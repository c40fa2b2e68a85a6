// The process's count of Ctrl-C presses: the first asks long work to wind down with what it
// has, a second ends the process.
#pragma once

#include <atomic>
#include <cstdint>

namespace velmora::cli {

std::atomic<int>& Interrupts();

// A planned interrupt, for checking what a stopped run leaves behind without racing a real
// Ctrl-C against the work: VELMORA_INTERRUPT_AT="scan:N" sends the process SIGINT once N scan
// chunks are done, "save:N" once N bytes have been saved. Read once, at the first call.
enum class InterruptPhase { Scan, Save };
void MaybeInterruptAt(InterruptPhase phase, uint64_t progress);

}  // namespace velmora::cli
