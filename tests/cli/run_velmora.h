// Runs the velmora executable as a user would and captures what it prints.
#pragma once

#include <string>
#include <vector>

namespace velmora::test {

struct CommandResult {
  int status = -1;  // exit status; -1 when the process did not exit normally
  std::string out;
  std::string err;
  std::vector<std::string> leftInCwd;  // files the command left in its working folder
};

// Runs in an empty working folder of its own. `arguments` is appended to the executable's path as shell
// words; quote paths yourself. `environment` ("NAME=VALUE ...", quoted likewise) is set for
// the command alone.
CommandResult RunVelmora(const std::string& arguments, const std::string& environment = "");

std::string Quote(const std::string& word);

}  // namespace velmora::test
