#include "app/screens/supervisor.h"

#include <cstring>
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
  LogSaver(const SupervisorSetup& setup) : path_(setup.logPath), maxBytes_(setup.logMaxBytes) {
    if (path_.empty()) return;
    log_ = setup.logMappingName.empty()
               ? std::make_unique<CFMappingLog>(false)
               : std::make_unique<CFMappingLog>(false, setup.logMappingName, setup.logMutexName);
  }
  // Past the bound the buffer is still emptied every time, so that the worker goes on
  // logging, but into /dev/null, after one line that says why the file ends.
  void Save() {
    const int32_t used = log_ ? log_->GetUsedBytes() : 0;
    if (used <= 0) return;
    if (!file_.IsOpen() && !file_.Open(path_, !opened_)) return;
    opened_ = true;
    const uint64_t full = std::strlen(LOG_FILE_FULL_LINE);
    if (!full_ && saved_ + static_cast<uint64_t>(used) + full <= maxBytes_) {
      if (log_->SaveAsFile(file_.Descriptor())) saved_ += static_cast<uint64_t>(used);
      return;
    }
    if (!full_) {
      full_ = true;
      file_.Write(LOG_FILE_FULL_LINE, full);
    }
    if (!sink_.IsOpen() && !sink_.Open("/dev/null", false)) return;
    log_->SaveAsFile(sink_.Descriptor());
  }

 private:
  std::string path_;
  std::unique_ptr<CFMappingLog> log_;
  platform::AppendFile file_;
  platform::AppendFile sink_;
  bool opened_ = false;
  const uint64_t maxBytes_;
  uint64_t saved_ = 0;
  bool full_ = false;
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
