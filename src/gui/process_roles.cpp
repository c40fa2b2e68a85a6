#include "gui/process_roles.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/screens/product_config.h"
#include "app/screens/supervisor.h"
#include "app/screens/ui_text.h"
#include "crashreport/crash_dump.h"
#include "gui/report_window.h"
#include "gui/worker.h"
#include "log/log.h"
#include "platform/child_process.h"
#include "platform/named_lock.h"

namespace velmora::gui {

#ifdef VELMORA_CRASH_SWITCH
// Test builds only: a worker that faults on purpose when VELMORA_CRASH_ON_PURPOSE is set, so
// that tests follow a real crash from the signal to the report. Outside the anonymous
// namespace, so that the backtrace can name it.
[[gnu::noinline]] void CrashOnPurpose() {
  volatile int* unmapped = reinterpret_cast<volatile int*>(uintptr_t{8});
  *unmapped = 1;
}
#endif

namespace {

// The log level the worker keeps: 2 and above.
constexpr int32_t WORKER_LOG_LEVEL = 2;

void ShowAlreadyRunning(int argc, char** argv) {
  QApplication app(argc, argv);
  QMessageBox::information(nullptr, QString::fromUtf8(PRODUCT_NAME),
                           QString::fromStdString(Text(UiText::AlreadyRunning)));
}

int RunSupervisorRole(int argc, char** argv) {
  const std::string self = platform::SelfExecutable();
  SupervisorSetup setup;
  setup.worker = {self, "-run"};
  setup.reporter = {self, "-report"};
  const std::string state = platform::StateFolder();
  if (!state.empty()) setup.logPath = state + "/ostrellog.log";
  switch (RunSupervisor(setup)) {
    case SupervisorOutcome::AlreadyRunning:
      ShowAlreadyRunning(argc, argv);
      return 1;
    case SupervisorOutcome::StartFailed:
      return 1;
    default:
      return 0;
  }
}

int RunWorkerRole(int argc, char** argv) {
  InitLog(nullptr, WORKER_LOG_LEVEL, LOG_KIND_MAPPING);
  platform::NamedLock lock;
  if (lock.Open(WORKER_LOCK_NAME) && !lock.Lock(0)) {
    ShowAlreadyRunning(argc, argv);
    return 1;
  }
  InstallCrashDumpWriter(platform::StateFolder());
#ifdef VELMORA_CRASH_SWITCH
  if (std::getenv("VELMORA_CRASH_ON_PURPOSE") != nullptr) CrashOnPurpose();
#endif
  // A worker restarted with the right to read devices is told which device was chosen.
  const std::optional<DeviceChoice> choice =
      argc > 2 ? ParseChoiceArguments(std::vector<std::string>(argv + 2, argv + argc)) : std::nullopt;
  return RunWorker(argc, argv, choice);
}

// The reporter runs without the worker's lock: it only shows the report of the crash.
int RunReporterRole(int argc, char** argv) { return ShowErrorReport(argc, argv); }

}  // namespace

int RunProcessRole(int argc, char** argv) {
  if (argc < 2) return RunSupervisorRole(argc, argv);
  if (std::strcmp(argv[1], "-run") == 0) return RunWorkerRole(argc, argv);
  if (std::strcmp(argv[1], "-report") == 0) return RunReporterRole(argc, argv);
  LogA3("Invlidate command line param.");
  std::fprintf(stderr, "velmora-gui: unknown argument %s (none, -run or -report)\n", argv[1]);
  return 2;
}

}  // namespace velmora::gui
