// A worker that faults on purpose (the crash switch of test builds) leaves one crash report in
// the state folder whose backtrace names the faulting function, and the supervisor starts the
// reporter once for it.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/screens/supervisor.h"
#include "cli/temp_dir.h"
#include "platform/child_process.h"

namespace velmora {
namespace {

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The environment of a worker that crashes at start, with its state folder below `home`, and
// its one-worker lock there too, so that tests running side by side do not meet.
class CrashingWorkerEnvironment {
 public:
  explicit CrashingWorkerEnvironment(const test::TempDir& home) {
    Set("XDG_STATE_HOME", home.Path().string());
    Set("XDG_RUNTIME_DIR", home.Path().string());
    Set("VELMORA_CRASH_ON_PURPOSE", "1");
    Set("QT_QPA_PLATFORM", "offscreen");
  }
  ~CrashingWorkerEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  CrashingWorkerEnvironment(const CrashingWorkerEnvironment&) = delete;
  CrashingWorkerEnvironment& operator=(const CrashingWorkerEnvironment&) = delete;

 private:
  void Set(const std::string& name, const std::string& value) {
    const char* old = getenv(name.c_str());
    saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
    setenv(name.c_str(), value.c_str(), 1);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(CrashDump, WorkerCrashLeavesOneReportNamingTheFunction) {
  test::TempDir home("crash");
  CrashingWorkerEnvironment environment(home);
  platform::ChildProcess worker;
  ASSERT_TRUE(worker.Start({VELMORA_GUI_PROGRAM, "-run"}));
  ASSERT_EQ(worker.Wait(60000), platform::ChildProcess::State::Signalled);
  // The handler hands the signal back, so the worker still dies of the fault itself.
  EXPECT_EQ(worker.Code(), SIGSEGV);

  const auto state = home.Path() / "velmora";
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(state)) {
    files.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(files, std::vector<std::string>{"ostreldump0.dmp"});
  const std::string report = ReadAll(state / "ostreldump0.dmp");
  EXPECT_NE(report.find("version: 0.1.0\n"), std::string::npos) << report;
  EXPECT_NE(report.find("signal: 11 SIGSEGV"), std::string::npos) << report;
  // The switch writes to address 8, which is never mapped.
  EXPECT_NE(report.find("address: 0x0000000000000008\n"), std::string::npos) << report;
  const size_t backtrace = report.find("backtrace:\n");
  const size_t maps = report.find("memory map (/proc/self/maps):\n");
  ASSERT_NE(backtrace, std::string::npos) << report;
  ASSERT_NE(maps, std::string::npos) << report;
  EXPECT_NE(report.substr(backtrace, maps - backtrace).find("CrashOnPurpose"), std::string::npos) << report;
  EXPECT_NE(report.find("velmora-gui", maps), std::string::npos) << report;
}

TEST(CrashDump, ADumpOfAnEarlierRunIsNotReportedForAKilledWorker) {
  test::TempDir home("crash");
  std::filesystem::create_directories(home.Path() / "velmora");
  std::ofstream(home.Path() / "velmora" / "ostreldump0.dmp") << "an earlier run's crash\n";
  CrashingWorkerEnvironment environment(home);
  // Killed before its fault: no handler runs, and the old dump is gone all the same.
  unsetenv("VELMORA_CRASH_ON_PURPOSE");
  platform::ChildProcess worker;
  ASSERT_TRUE(worker.Start({VELMORA_GUI_PROGRAM, "-run"}));
  for (int i = 0; i < 500 && std::filesystem::exists(home.Path() / "velmora" / "ostreldump0.dmp"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(worker.Pid(), SIGKILL);
  ASSERT_EQ(worker.Wait(60000), platform::ChildProcess::State::Signalled);
  EXPECT_FALSE(std::filesystem::exists(home.Path() / "velmora" / "ostreldump0.dmp"));
}

TEST(CrashDump, SupervisorStartsTheReporterOnceAfterARealCrash) {
  test::TempDir home("crash");
  CrashingWorkerEnvironment environment(home);
  const auto marker = home.Path() / "reporter.txt";
  SupervisorSetup setup;
  setup.worker = {VELMORA_GUI_PROGRAM, "-run"};
  setup.reporter = {"/bin/sh", "-c", "echo reporter >> '" + marker.string() + "'"};
  setup.lockName = "velmora-test-crash-supervisor-" + std::to_string(getpid());
  setup.waitMs = 100;
  EXPECT_EQ(RunSupervisor(setup), SupervisorOutcome::ReporterStarted);
  std::string started;
  for (int i = 0; i < 250 && started.empty(); ++i) {
    started = ReadAll(marker);
    if (started.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(started, "reporter\n");
  EXPECT_TRUE(std::filesystem::exists(home.Path() / "velmora" / "ostreldump0.dmp"));
}

}  // namespace
}  // namespace velmora
