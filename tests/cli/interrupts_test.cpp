// What the command line makes of Ctrl-C: the first asks the work to wind down (the process
// goes on), a second ends the process at once with status 5 and says so.
#include "cli/interrupts.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "cli/cli.h"
#include "platform/terminal.h"

namespace velmora::cli {
namespace {

struct InterruptRow {
  std::string name;
  int interrupts;
  int status;
  std::string text;  // a pattern of what standard error shows
};

class CliInterrupts : public testing::TestWithParam<InterruptRow> {};

TEST_P(CliInterrupts, EndsAsTheCommandLineDecides) {
  const InterruptRow& row = GetParam();
  EXPECT_EXIT(
      {
        platform::InstallInterruptHandler(&Interrupts(), OnSecondInterrupt);
        for (int i = 0; i < row.interrupts; ++i) std::raise(SIGINT);
        // Still running: the work would wind down here and report.
        std::exit(Interrupts().load() == row.interrupts ? EXIT_DONE : EXIT_USAGE);
      },
      testing::ExitedWithCode(row.status), row.text);
}

INSTANTIATE_TEST_SUITE_P(Rows, CliInterrupts,
                         testing::Values(InterruptRow{"none", 0, EXIT_DONE, ""},
                                         InterruptRow{"first_winds_down", 1, EXIT_DONE, ""},
                                         InterruptRow{"second_ends_at_once", 2, EXIT_STOPPED,
                                                      "velmora: interrupted"}),
                         [](const testing::TestParamInfo<InterruptRow>& info) { return info.param.name; });

}  // namespace
}  // namespace velmora::cli
