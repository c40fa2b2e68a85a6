/*
 * Turns a command line into a result a test can inspect: the command runs through the shell with
 * its output sent to files, which are read back before the folder holding them is deleted.
 */
#include "run_velmora.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace velmora::test {

std::string Quote(const std::string& word) {
  std::string out = "'";
  // The shell knows no escape inside single quotes, so a quote closes the word, adds an escaped
  // quote and reopens it: it's becomes 'it'\''s'.
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

CommandResult RunVelmora(const std::string& arguments, const std::string& environment) {
  namespace fs = std::filesystem;
  // Named by process id alone, so calls within one process share this folder and must not overlap.
  const fs::path dir = fs::temp_directory_path() / ("velmora-cli-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path out = dir / "out", err = dir / "err";
  const fs::path cwd = dir / "cwd";
  fs::create_directories(cwd);
  // Run in an empty folder of its own, so a test can see whether anything was written there.
  const std::string command = "cd " + Quote(cwd) + " && " + environment + " " + Quote(VELMORA_EXECUTABLE) +
                              " " + arguments + " >" + Quote(out) + " 2>" + Quote(err) + " </dev/null";
  const int raw = std::system(command.c_str());
  CommandResult result;
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  auto slurp = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  result.out = slurp(out);
  result.err = slurp(err);
  for (const auto& entry : fs::directory_iterator(cwd)) result.leftInCwd.push_back(entry.path().filename());
  fs::remove_all(dir);
  return result;
}

}  // namespace velmora::test
