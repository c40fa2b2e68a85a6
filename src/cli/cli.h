// The `velmora` command: parses the command line and runs one subcommand.
#pragma once

namespace velmora::cli {

// Exit statuses scripts rely on.
enum ExitStatus : int {
  EXIT_DONE = 0,
  EXIT_SOME_FAILED = 1,
  EXIT_USAGE = 2,
  EXIT_SOURCE = 3,
  EXIT_DESTINATION = 4,
  EXIT_STOPPED = 5,  // stopped before the end (Ctrl-C or a signal); results are partial
};

int RunCli(int argc, char** argv);

}  // namespace velmora::cli
