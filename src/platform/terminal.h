// Terminal and signal facts the command line needs, kept behind this small interface so
// that nothing outside the platform layer includes system headers.
#pragma once

#include <atomic>

namespace velmora::platform {

// Whether standard error is a terminal (a progress bar is drawn only then).
bool StandardErrorIsTerminal();

// Width of the terminal on standard error in columns; 80 when unknown.
int TerminalColumns();

// Installs the Ctrl-C handler: the first interrupt increments `*interrupts` (long work checks
// it and winds down with what it has); a second one ends the process at once with status 5 (stopped before
// the end).
void InstallInterruptHandler(std::atomic<int>* interrupts);

}  // namespace velmora::platform
