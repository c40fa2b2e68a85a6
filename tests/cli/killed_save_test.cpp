// A save killed part way, as a power cut or the OOM killer ends it: the real binary is sent
// SIGKILL at ten points spread over its save. Every file under a real name must be whole
// (compared with the card's own list of hashes); what a kill leaves besides is only the
// writer's temporary names, and a saved-files report, where there is one, parses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "run_velmora.h"
#include "support/sha256.h"
#include "temp_dir.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Truth {
  uint64_t size = 0;
  std::string sha256;
};

std::map<std::string, Truth> ReadTruth(const fs::path& list) {
  std::map<std::string, Truth> truth;
  std::ifstream in(list);
  for (std::string line; std::getline(in, line);) {
    std::stringstream fields(line);
    std::string name, size, sha;
    std::getline(fields, name, '\t');
    std::getline(fields, size, '\t');
    std::getline(fields, sha, '\t');
    truth[name] = {std::stoull(size), sha};
  }
  return truth;
}

// `velmora recover IMAGE --no-raw -q --to OUT`, started and not waited for.
pid_t StartRecover(const fs::path& image, const fs::path& out, const fs::path& cwd) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(cwd.c_str()) != 0) ::_exit(127);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    const std::string imageArg = image.string(), outArg = out.string();
    ::execl(VELMORA_EXECUTABLE, VELMORA_EXECUTABLE, "recover", imageArg.c_str(), "--no-raw", "-q", "--to",
            outArg.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

// Waits until the save has made something in `out` (its volume folder); false when the
// process ended first or did not get there within a minute.
bool WaitForSaveStart(pid_t pid, const fs::path& out) {
  const auto deadline = Clock::now() + std::chrono::minutes(1);
  while (Clock::now() < deadline) {
    std::error_code ec;
    if (fs::directory_iterator(out, ec) != fs::directory_iterator()) return true;
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

// Regular files in `out` under any name: the ones the save finished and the one it is writing.
int FilesMade(const fs::path& out) {
  int n = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(out, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file(ec)) ++n;
  }
  return n;
}

int WaitExit(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// What a destination holds after a run.
struct Left {
  int whole = 0;      // files under a real name with the card's bytes
  int temporary = 0;  // files under the writer's temporary names
  std::vector<std::string> faults;
};

Left Inspect(const fs::path& out, const std::map<std::string, Truth>& truth) {
  // The writer's temporary names, and the report's while it is being written (with the
  // reserve it keeps for its end when the destination fills).
  static const std::regex temporary(
      R"(\.velmora-[0-9]+-[0-9]+\.part|\.report(_[0-9]{3})?(\.json|\.csv|\.reserve)\.part)");
  Left left;
  for (const auto& entry : fs::recursive_directory_iterator(out)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    if (std::regex_match(name, temporary)) {
      ++left.temporary;
      continue;
    }
    if (name == "report.json" || name == "report.csv") {
      if (name == "report.json" && !nlohmann::json::accept(std::ifstream(entry.path()))) {
        left.faults.push_back(entry.path().string() + " does not parse");
      }
      continue;
    }
    const auto it = truth.find(name);
    if (it == truth.end()) {
      left.faults.push_back("unexpected " + entry.path().string());
    } else if (fs::file_size(entry.path()) != it->second.size ||
               FileSha256Hex(entry.path()) != it->second.sha256) {
      left.faults.push_back(entry.path().string() + " is cut (" +
                            std::to_string(fs::file_size(entry.path())) + " of " +
                            std::to_string(it->second.size) + " bytes)");
    } else {
      ++left.whole;
    }
  }
  return left;
}

TEST(KilledSave, NoFileUnderARealNameIsCut) {
  TempDir dir("killed-save");
  ASSERT_FALSE(dir.Path().empty());
  const fs::path image = dir.Path() / "card.img";
  const std::string make = Quote(std::string(VELMORA_SOURCE_DIR) + "/tools/make_kill_card.sh") + " " +
                           Quote(image.string()) + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0) << make;
  const auto truth = ReadTruth(image.string() + ".files");
  ASSERT_EQ(truth.size(), 32u);
  const fs::path cwd = dir.Path() / "cwd";
  fs::create_directories(cwd);

  // A whole run first: it saves every file, and tells how long a save takes here.
  const fs::path reference = dir.Path() / "reference";
  fs::create_directories(reference);
  const pid_t first = StartRecover(image, reference, cwd);
  ASSERT_TRUE(WaitForSaveStart(first, reference));
  const auto started = Clock::now();
  // The files are whole some time before the process ends (the report is finished after
  // them), so the kills are spread over the time until the last file has its real name.
  auto saveTime = Clock::duration::zero();
  int status = 0;
  while (::waitpid(first, &status, WNOHANG) != first) {
    if (saveTime == Clock::duration::zero() && Inspect(reference, truth).whole == 32) {
      saveTime = Clock::now() - started;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  if (saveTime == Clock::duration::zero()) saveTime = Clock::now() - started;
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const Left all = Inspect(reference, truth);
  EXPECT_EQ(all.whole, 32);
  EXPECT_TRUE(all.faults.empty()) << all.faults.front();
  fs::remove_all(reference);

  int partSaved = 0;
  for (int point = 1; point <= 10; ++point) {
    SCOPED_TRACE("kill " + std::to_string(point) + " of 10");
    const fs::path out = dir.Path() / ("out" + std::to_string(point));
    fs::create_directories(out);
    const pid_t pid = StartRecover(image, out, cwd);
    ASSERT_TRUE(WaitForSaveStart(pid, out));
    // Killed once the save has made about point × 3 of the 32 files (under either name), or
    // after the share of the whole save's time that point stands for, whichever comes first:
    // a loaded machine makes the time alone land after the last file too often.
    const auto killAt = Clock::now() + saveTime * point / 11;
    while (Clock::now() < killAt && FilesMade(out) < point * 3) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    ::kill(pid, SIGKILL);
    WaitExit(pid);
    const Left left = Inspect(out, truth);
    for (const std::string& fault : left.faults) ADD_FAILURE() << fault;
    if (left.whole < 32) ++partSaved;
    fs::remove_all(out);
  }
  // Most kills must land inside the save, or the test shows nothing.
  EXPECT_GE(partSaved, 5);
}

}  // namespace
}  // namespace velmora::test
