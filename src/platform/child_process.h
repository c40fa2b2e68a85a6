// Starting a program as a child process and waiting for it with a time limit.
#pragma once

#include <string>
#include <vector>

namespace velmora::platform {

class ChildProcess {
 public:
  ChildProcess() = default;
  // A child still running is left to run on its own.
  ~ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts `command` (the program's path, then its arguments) with this process's
  // environment and open descriptors. False when it could not be started (no such program).
  // With `searchPath` a program named without a "/" is looked up along $PATH.
  bool Start(const std::vector<std::string>& command, bool searchPath = false);

  enum class State { Running, Exited, Signalled };
  // Waits at most `timeoutMs` for the child to end.
  State Wait(int timeoutMs);
  // The exit status after Exited, the signal number after Signalled.
  int Code() const { return code_; }
  int Pid() const { return pid_; }

 private:
  int pid_ = -1;
  State state_ = State::Running;
  int code_ = 0;
};

// The full path of the program `name` found along $PATH (executable for this user); "" when none.
std::string FindProgram(const std::string& name);

// The program file of this process (/proc/self/exe resolved).
std::string SelfExecutable();

// The folder for files the program keeps between runs ($XDG_STATE_HOME/velmora, by default
// ~/.local/state/velmora), created when missing; "" when it cannot be made.
std::string StateFolder();

}  // namespace velmora::platform
