// The worker's crash dump: a text report that the crash signal handler writes into the state
// folder, as "ostreldump0.dmp" (the first, normally the only, dump of a run).
#pragma once

#include <string>

namespace velmora {

inline constexpr char CRASH_DUMP_NAME[] = "ostreldump0.dmp";
inline constexpr char CRASH_LOG_NAME[] = "ostrellog.log";

// The version written into reports and shown by --version ("0.1.0").
std::string BuildVersion();

// Installs the crash handler of the worker so that a fault leaves `folder`/ostreldump0.dmp;
// a dump left by an earlier run is removed first. False when it could not be installed (the
// program runs on without it).
bool InstallCrashDumpWriter(const std::string& folder);

}  // namespace velmora
