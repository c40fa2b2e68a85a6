#include "app/supervisor.h"

#include <memory>

#include "log/fmapping_log.h"
#include "platform/append_file.h"
#include "platform/child_process.h"
#include "platform/crash_signals.h"
#include "platform/named_lock.h"

namespace velmora {
namespace {

// Copies what the worker logged since the last save: the first save of the run creates (or
// empties) the file, later ones append.
class LogSaver {
 public:
  LogSaver(const SupervisorSetup& setup) : path_(setup.logPath) {
    if (path_.empty()) return;
    log_ = setup.logMappingName.empty()
               ? std::make_unique<CFMappingLog>(false)
               : std::make_unique<CFMappingLog>(false, setup.logMappingName, setup.logMutexName);
  }
  void Save() {
    if (!log_ || log_->GetUsedBytes() <= 0) return;
    if (!file_.IsOpen() && !file_.Open(path_, !opened_)) return;
    opened_ = true;
    log_->SaveAsFile(file_.Descriptor());
  }

 private:
  std::string path_;
  std::unique_ptr<CFMappingLog> log_;
  platform::AppendFile file_;
  bool opened_ = false;
};

}  // namespace

SupervisorOutcome RunSupervisor(const SupervisorSetup& setup) {
  platform::NamedLock lock;
  // A lock that cannot be made at all does not stop the program.
  if (lock.Open(setup.lockName) && !lock.Lock(0)) return SupervisorOutcome::AlreadyRunning;

  LogSaver saver(setup);
  for (;;) {
    platform::ChildProcess worker;
    if (!worker.Start(setup.worker)) return SupervisorOutcome::StartFailed;
    platform::ChildProcess::State state = platform::ChildProcess::State::Running;
    while (state == platform::ChildProcess::State::Running) {
      state = worker.Wait(setup.waitMs);
      saver.Save();
    }
    if (state != platform::ChildProcess::State::Signalled || !platform::IsCrashSignal(worker.Code()))
      return SupervisorOutcome::WorkerEnded;
    platform::ChildProcess reporter;
    if (!reporter.Start(setup.reporter)) return SupervisorOutcome::WorkerEnded;
    // The reporter's window says what the user wants next: nothing, or the wizard again.
    platform::ChildProcess::State reported = platform::ChildProcess::State::Running;
    while (reported == platform::ChildProcess::State::Running) reported = reporter.Wait(setup.waitMs);
    if (reported != platform::ChildProcess::State::Exited || reporter.Code() != REPORTER_RESTART_STATUS)
      return SupervisorOutcome::ReporterStarted;
  }
}

}  // namespace velmora
