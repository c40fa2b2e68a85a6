// The supervisor role: one supervisor per user at a time; it starts the worker, copies the
// worker's shared-memory log into "ostrellog.log" after every wait, and when the worker dies
// of a crash (a fault signal or an abort; not SIGTERM, SIGINT or SIGHUP, which end it from
// outside) starts the crash reporter, once per crash. The reporter's window offers to start
// the wizard again: when the user takes it, the reporter ends with REPORTER_RESTART_STATUS
// and the supervisor starts a new worker.
#pragma once

#include <string>
#include <vector>

#include "log/log.h"

namespace velmora {

inline constexpr char SUPERVISOR_LOCK_NAME[] = "{2F6F05D8-6385-4136-983A-597796B38CD9}";
inline constexpr char WORKER_LOCK_NAME[] = "{B45C8E7D-4060-453e-B223-22272B6B6888}";
inline constexpr int SUPERVISOR_WAIT_MS = 5000;
// The reporter's exit status that asks for the wizard to be started again.
inline constexpr int REPORTER_RESTART_STATUS = 10;

struct SupervisorSetup {
  std::vector<std::string> worker;    // the worker's command: program, then "-run"
  std::vector<std::string> reporter;  // the reporter's command: program, then "-report"
  std::string lockName = SUPERVISOR_LOCK_NAME;
  // Where the worker's log lines are saved; "" keeps none. Names of the shared log buffer
  // and its lock (tests use their own).
  std::string logPath;
  std::string logMappingName;
  std::string logMutexName;
  // The saved log stops growing here, as every log file does (see CFileLog).
  uint64_t logMaxBytes = LOG_FILE_MAX_BYTES;
  int waitMs = SUPERVISOR_WAIT_MS;
};

enum class SupervisorOutcome {
  WorkerEnded,      // the worker ended by itself, or was ended from outside
  ReporterStarted,  // the worker crashed, the reporter ran and the user did not restart
  AlreadyRunning,   // another supervisor holds the lock
  StartFailed,      // the worker could not be started
};

SupervisorOutcome RunSupervisor(const SupervisorSetup& setup);

}  // namespace velmora
