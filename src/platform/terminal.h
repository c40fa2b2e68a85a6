// Terminal and signal facts the command line needs, kept behind this small interface so
// that nothing outside the platform layer includes system headers.
#pragma once

#include <atomic>
#include <cstddef>

namespace velmora::platform {

// Whether standard error is a terminal (a progress bar is drawn only then).
bool StandardErrorIsTerminal();

// Width of the terminal on standard error in columns; 80 when unknown.
int TerminalColumns();

// Called from the signal handler on every interrupt after the first: it may only do what a
// signal handler may, such as WriteStandardErrorNow and ExitNow.
using RepeatedInterruptHandler = void (*)();

// Installs the Ctrl-C (and SIGTERM) handler: the first interrupt increments `*interrupts` (long
// work checks it and winds down with what it has); each later one increments it too and calls
// `onRepeated`, which decides what a second interrupt means. Without `onRepeated` later
// interrupts are only counted.
void InstallInterruptHandler(std::atomic<int>* interrupts, RepeatedInterruptHandler onRepeated);

// Writes `size` bytes to standard error unbuffered; safe in a signal handler.
void WriteStandardErrorNow(const char* text, std::size_t size);

// Ends the process at once with `status`, without running exit handlers or flushing streams;
// safe in a signal handler.
[[noreturn]] void ExitNow(int status);

}  // namespace velmora::platform
