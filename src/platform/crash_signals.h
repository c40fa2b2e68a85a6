// The last words of a crashing process: handlers for the signals of a program fault that write
// a text report (signal, faulting address, backtrace, memory map, version) and then let the
// signal end the process as it would have, so that a parent still sees a death by signal.
#pragma once

#include <string>

namespace velmora::platform {

// Installs the handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT. The report goes to
// `reportPath` (replaced if it exists); `version` is written into it. Both are copied now:
// the handler itself only uses fixed buffers and async-signal-safe calls. False when the path
// is too long or a handler could not be set.
bool InstallCrashSignalHandlers(const std::string& reportPath, const std::string& version);

// Whether a process that died of `signal` crashed: a fault of the program (SIGSEGV, SIGBUS,
// SIGILL, SIGFPE) or an abort (SIGABRT). A process ended from outside (SIGTERM, SIGINT,
// SIGHUP, SIGKILL, ...) did not crash and leaves nothing to report.
bool IsCrashSignal(int signal);

}  // namespace velmora::platform
