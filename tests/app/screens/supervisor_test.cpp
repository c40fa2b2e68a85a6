// The supervisor role with stand-in programs: one supervisor at a time, a worker that ends
// normally ends the supervisor, a worker killed by a signal starts the reporter exactly once,
// a worker ended from outside (SIGTERM, SIGINT, SIGHUP) is no crash, the reporter's "start
// again" starts a new worker, a worker that cannot be started, and the worker's log lines
// saved into the log file.
#include "app/screens/supervisor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "log/fmapping_log.h"
#include "platform/named_lock.h"
#include "support/image_fixture.h"

namespace velmora {
namespace {

// Lock and buffer names of this test alone ("/" of parameterised names cannot be in them).
std::string Unique(const std::string& what) {
  std::string name = "velmora-test-" + what + "-" + std::to_string(getpid()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name();
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return name;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A reporter stand-in that appends one line to `marker` each time it is started.
std::vector<std::string> MarkingReporter(const std::string& marker) {
  return {"/bin/sh", "-c", "echo reporter >> '" + marker + "'"};
}

// The reporter runs on its own; give it a moment to write its line.
std::string WaitForContents(const std::string& path) {
  for (int i = 0; i < 250; ++i) {
    const std::string text = ReadAll(path);
    if (!text.empty()) return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return {};
}

struct WorkerCase {
  const char* name;
  const char* script;
  SupervisorOutcome outcome;
  const char* reporterLines;
};

class SupervisorWorkerTest : public ::testing::TestWithParam<WorkerCase> {};

TEST_P(SupervisorWorkerTest, EndsOrStartsTheReporterOnce) {
  const WorkerCase& c = GetParam();
  test::TempFile marker("", "reporter.txt");
  SupervisorSetup setup;
  setup.worker = {"/bin/sh", "-c", c.script};
  setup.reporter = MarkingReporter(marker.Path());
  setup.lockName = Unique("lock");
  setup.waitMs = 50;
  EXPECT_EQ(RunSupervisor(setup), c.outcome);
  if (c.outcome == SupervisorOutcome::ReporterStarted) {
    EXPECT_EQ(WaitForContents(marker.Path()), c.reporterLines);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(ReadAll(marker.Path()), c.reporterLines);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Workers, SupervisorWorkerTest,
    ::testing::Values(
        WorkerCase{"NormalExit", "exit 0", SupervisorOutcome::WorkerEnded, ""},
        WorkerCase{"FailureExitIsNoCrash", "exit 3", SupervisorOutcome::WorkerEnded, ""},
        WorkerCase{"KilledBySegv", "kill -SEGV $$", SupervisorOutcome::ReporterStarted, "reporter\n"},
        WorkerCase{"KilledByAbortAfterAWhile", "sleep 0.2; kill -ABRT $$", SupervisorOutcome::ReporterStarted,
                   "reporter\n"},
        WorkerCase{"KilledByBusError", "kill -BUS $$", SupervisorOutcome::ReporterStarted, "reporter\n"},
        // Ended from outside: no crash, nothing to report.
        WorkerCase{"TerminatedIsNoCrash", "kill -TERM $$", SupervisorOutcome::WorkerEnded, ""},
        WorkerCase{"InterruptedIsNoCrash", "kill -INT $$", SupervisorOutcome::WorkerEnded, ""},
        WorkerCase{"HungUpIsNoCrash", "kill -HUP $$", SupervisorOutcome::WorkerEnded, ""},
        WorkerCase{"KilledIsNoCrash", "kill -KILL $$", SupervisorOutcome::WorkerEnded, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The reporter's "start again": the supervisor starts a new worker after the crash, and
// ends when that one ends.
TEST(Supervisor, ReporterAsksForTheWizardAgain) {
  test::TempFile starts("", "starts.txt");
  test::TempFile reports("", "reports.txt");
  SupervisorSetup setup;
  // The first worker crashes; the second ends normally.
  setup.worker = {"/bin/sh", "-c",
                  "echo start >> '" + starts.Path() + "'; [ $(wc -l < '" + starts.Path() +
                      "') -ge 2 ] && exit 0; kill -SEGV $$"};
  setup.reporter = {
      "/bin/sh", "-c",
      "echo reporter >> '" + reports.Path() + "'; exit " + std::to_string(REPORTER_RESTART_STATUS)};
  setup.lockName = Unique("lock");
  setup.waitMs = 50;
  EXPECT_EQ(RunSupervisor(setup), SupervisorOutcome::WorkerEnded);
  EXPECT_EQ(ReadAll(starts.Path()), "start\nstart\n");
  EXPECT_EQ(ReadAll(reports.Path()), "reporter\n");
}

TEST(Supervisor, ReporterClosedWithoutRestartEndsTheSupervisor) {
  test::TempFile starts("", "starts.txt");
  SupervisorSetup setup;
  setup.worker = {"/bin/sh", "-c", "echo start >> '" + starts.Path() + "'; kill -SEGV $$"};
  setup.reporter = {"/bin/sh", "-c", "exit 0"};
  setup.lockName = Unique("lock");
  setup.waitMs = 50;
  EXPECT_EQ(RunSupervisor(setup), SupervisorOutcome::ReporterStarted);
  EXPECT_EQ(ReadAll(starts.Path()), "start\n");
}

TEST(Supervisor, SecondSupervisorIsRefused) {
  SupervisorSetup setup;
  setup.worker = {"/bin/sh", "-c", "exit 0"};
  setup.lockName = Unique("lock");
  platform::NamedLock first;
  ASSERT_TRUE(first.Open(setup.lockName));
  ASSERT_TRUE(first.Lock(0));
  EXPECT_EQ(RunSupervisor(setup), SupervisorOutcome::AlreadyRunning);
  first.Unlock();
  EXPECT_EQ(RunSupervisor(setup), SupervisorOutcome::WorkerEnded);
}

TEST(Supervisor, WorkerThatCannotStart) {
  SupervisorSetup setup;
  setup.worker = {"/nonexistent/velmora-gui", "-run"};
  setup.lockName = Unique("lock");
  EXPECT_EQ(RunSupervisor(setup), SupervisorOutcome::StartFailed);
}

TEST(Supervisor, SavesTheWorkersLogLines) {
  test::TempFile logFile("stale text\n", "ostrellog.log");
  SupervisorSetup setup;
  setup.worker = {"/bin/sh", "-c", "sleep 0.5"};
  setup.lockName = Unique("lock");
  setup.logPath = logFile.Path();
  setup.logMappingName = Unique("log");
  setup.logMutexName = Unique("logmutex");
  setup.waitMs = 50;
  SupervisorOutcome outcome{};
  std::thread supervisor([&] { outcome = RunSupervisor(setup); });
  // This test stands in for the worker's logging: attach to the buffer once it exists.
  CFMappingLog worker(true, setup.logMappingName, setup.logMutexName);
  bool attached = false;
  for (int i = 0; i < 100 && !attached; ++i) {
    attached = worker.InitFileMapping(true);
    if (!attached) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(attached);
  const std::string line = "worker line\n";
  EXPECT_TRUE(worker.Write(line.data(), static_cast<int32_t>(line.size())));
  supervisor.join();
  EXPECT_EQ(outcome, SupervisorOutcome::WorkerEnded);
  // The first save of the run replaced what an earlier run left.
  EXPECT_EQ(ReadAll(logFile.Path()), line);
}

// The saved log has a bound too: past it, one line says why the file ends, and the worker's
// later lines are emptied from the buffer without being kept.
TEST(Supervisor, TheSavedLogStopsAtItsBound) {
  test::TempFile logFile("", "ostrellog.log");
  SupervisorSetup setup;
  setup.worker = {"/bin/sh", "-c", "sleep 0.5"};
  setup.lockName = Unique("lock");
  setup.logPath = logFile.Path();
  setup.logMappingName = Unique("log");
  setup.logMutexName = Unique("logmutex");
  setup.logMaxBytes = std::strlen(LOG_FILE_FULL_LINE) + 5;
  setup.waitMs = 50;
  std::thread supervisor([&] { RunSupervisor(setup); });
  CFMappingLog worker(true, setup.logMappingName, setup.logMutexName);
  bool attached = false;
  for (int i = 0; i < 100 && !attached; ++i) {
    attached = worker.InitFileMapping(true);
    if (!attached) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(attached);
  const std::string line = "worker line\n";
  EXPECT_TRUE(worker.Write(line.data(), static_cast<int32_t>(line.size())));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_TRUE(worker.Write(line.data(), static_cast<int32_t>(line.size())));
  supervisor.join();
  EXPECT_EQ(ReadAll(logFile.Path()), LOG_FILE_FULL_LINE);
  EXPECT_EQ(worker.GetUsedBytes(), 0) << "the buffer is still emptied";
}

}  // namespace
}  // namespace velmora
