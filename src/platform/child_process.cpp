/*
 * Runs one child per object and watches it by polling, and finds the program files and the state
 * folder. Start must succeed before Wait has a child to watch. Once Wait has seen the end, it
 * keeps the state and code and returns that state on later calls, because a child can be reaped
 * only once.
 */
#include "platform/child_process.h"

#include <errno.h>
#include <limits.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

extern char** environ;

namespace velmora::platform {
namespace {

constexpr int POLL_MS = 20;

bool MakeFolder(const std::string& path) {
  // An existing name may belong to a plain file, hence the stat check. Only the last folder of the
  // path is created, so its parent must exist.
  if (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  return false;
}

}  // namespace

bool ChildProcess::Start(const std::vector<std::string>& command, bool searchPath) {
  // pid_ is kept after the child ends, so an object that has started a child refuses another
  // Start.
  if (command.empty() || pid_ > 0) return false;
  std::vector<char*> argv;
  // The pointers lead into the strings of `command`, which must stay unchanged until the spawn
  // call returns.
  for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn reports a program that cannot be run as an error, not as a child that exits.
  const int failed = searchPath ? posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ)
                                : posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  if (failed != 0) return false;
  pid_ = pid;
  state_ = State::Running;
  return true;
}

ChildProcess::State ChildProcess::Wait(int timeoutMs) {
  if (pid_ <= 0 || state_ != State::Running) return state_;
  // The count adds up the pauses, not clock time. A timeout of 0 checks once without sleeping;
  // with 50 the checks come at 0, 20, 40 and 60.
  for (int waited = 0;; waited += POLL_MS) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      if (WIFSIGNALED(status)) {
        state_ = State::Signalled;
        code_ = WTERMSIG(status);
      } else {
        state_ = State::Exited;
        code_ = WEXITSTATUS(status);
      }
      return state_;
    }
    if (done < 0 && errno != EINTR) {
      // Not our child any more (reaped elsewhere): count it as ended.
      state_ = State::Exited;
      code_ = -1;
      return state_;
    }
    if (waited >= timeoutMs) return State::Running;
    const timespec pause{0, POLL_MS * 1000000L};
    nanosleep(&pause, nullptr);
  }
}

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (name.empty() || name.find('/') != std::string::npos || path == nullptr) return {};
  const std::string folders = path;
  size_t start = 0;
  // For "/bin:/usr/bin" the entries start at 0 and 5, and the next start, 14, is past the length
  // of 13 and ends the loop.
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    // An empty entry is the current folder, which a program asking for rights must not trust.
    if (end > start) {
      const std::string candidate = folders.substr(start, end - start) + "/" + name;
      struct stat st {};
      // Folders can pass the X_OK test too, so the regular-file test is needed to skip a folder of
      // the same name.
      if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    start = end + 1;
  }
  return {};
}

std::string SelfExecutable() {
  char path[PATH_MAX];
  // readlink adds no terminating zero, so the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return {};
  return std::string(path, static_cast<size_t>(n));
}

std::string StateFolder() {
  std::string base;
  // A relative value is passed over in favour of HOME, so the folder does not depend on the
  // current directory.
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
    base = state;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    base = std::string(home) + "/.local/state";
    // MakeFolder creates one level at a time, so ".local" has to exist before ".local/state" is
    // made.
    if (!MakeFolder(std::string(home) + "/.local")) return {};
  } else {
    return {};
  }
  if (!MakeFolder(base)) return {};
  const std::string folder = base + "/velmora";
  return MakeFolder(folder) ? folder : std::string();
}

}  // namespace velmora::platform
