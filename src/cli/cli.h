// The `velmora` command: parses the command line and runs one subcommand.
#pragma once

#include <string>

#include "app/report_fields.h"

namespace velmora::cli {

// Exit statuses scripts rely on.
enum ExitStatus : int {
  EXIT_DONE = 0,
  EXIT_SOME_FAILED = 1,
  EXIT_USAGE = 2,
  EXIT_SOURCE = 3,
  EXIT_DESTINATION = 4,  // the destination, the --json file or standard output is unusable
  EXIT_STOPPED = 5,      // stopped before the end (Ctrl-C or a signal); what was done is reported
};

// `path` made absolute against the working folder (not resolved: a device stays /dev/sdb).
using ::velmora::AbsolutePath;

int RunCli(int argc, char** argv);

}  // namespace velmora::cli
