// Asking for the right to read devices: the chosen row survives the trip through pkexec's
// argument vector, and a stand-in pkexec on PATH shows what pkexec is asked to run and how its
// answers (ran, dismissed, not authorised, missing) are read.
#include "app/screens/privileged_restart.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/temp_dir.h"

namespace velmora {
namespace {

// Two disks: /dev/sda (internal, two volumes) and /dev/sdb (a card with one volume).
const std::vector<DeviceListDisk> DISKS = {
    {"ATA", "Internal", "", 11, 1000000, "/dev/sda", "", "", false, false},
    {"Card", "Reader", "USB", 7, 30000, "/dev/sdb", "Permission denied", "", true, true},
};
// `disk` is an index into DISKS, so reordering the disks there changes which disk a volume belongs
// to.
DeviceListVolume Volume(const char16_t* label, int32_t disk) {
  DeviceListVolume volume;
  volume.label = label;
  volume.fileSystemType = 3;
  volume.sectors = 1000;
  volume.disk = disk;
  return volume;
}
// Order matters. A DeviceChoice numbers a volume within its own disk, so CARD, third in this list,
// is volume 0 of /dev/sdb, and DATA is volume 1 of /dev/sda.
const std::vector<DeviceListVolume> VOLUMES = {Volume(u"SYSTEM", 0), Volume(u"DATA", 0), Volume(u"CARD", 1)};

struct ChoiceCase {
  const char* name;
  bool showLocal;
  size_t row;
  // Path, volume and showLocal. A volume of -1 means the row of the disk itself.
  DeviceChoice choice;
};

class DeviceChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

// Sends a row the whole way: row to choice, choice to arguments, arguments to choice, and back to
// the same row number. The path and the volume are also compared at each stage, so two mistakes
// that cancel each other out do not pass.
TEST_P(DeviceChoiceTest, RowToArgumentsAndBack) {
  const ChoiceCase& c = GetParam();
  const auto rows = c.showLocal ? BuildAllRows(DISKS, VOLUMES) : BuildExternalRows(DISKS, VOLUMES);
  const auto choice = ChoiceOfRow(rows, c.row, DISKS, VOLUMES, c.showLocal);
  ASSERT_TRUE(choice.has_value());
  EXPECT_EQ(choice->path, c.choice.path);
  EXPECT_EQ(choice->volume, c.choice.volume);
  const auto parsed = ParseChoiceArguments(ChoiceArguments(*choice));
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->path, c.choice.path);
  EXPECT_EQ(parsed->volume, c.choice.volume);
  EXPECT_EQ(parsed->showLocal, c.showLocal);
  EXPECT_EQ(FindChoiceRow(*parsed, rows, DISKS, VOLUMES), static_cast<int>(c.row));
}

// With local drives shown the rows are sda, SYSTEM, DATA, sdb, CARD, numbered 0 to 4, so DATA is
// row 2 and CARD row 4. Without them the card's one volume takes the place of its disk row and
// becomes row 0.
INSTANTIATE_TEST_SUITE_P(
    Rows, DeviceChoiceTest,
    ::testing::Values(ChoiceCase{"CardAloneInItsDisksPlace", false, 0, {"/dev/sdb", 0, false}},
                      ChoiceCase{"InternalDisk", true, 0, {"/dev/sda", -1, true}},
                      ChoiceCase{"SecondVolumeOfADisk", true, 2, {"/dev/sda", 1, true}},
                      ChoiceCase{"CardWithLocalDrivesShown", true, 4, {"/dev/sdb", 0, true}},
                      ChoiceCase{"CardDiskRow", true, 3, {"/dev/sdb", -1, true}}),
    [](const auto& info) { return std::string(info.param.name); });

struct ParseCase {
  const char* name;
  std::vector<std::string> args;
};

class MalformedChoiceTest : public ::testing::TestWithParam<ParseCase> {};

// An incomplete or unknown argument voids the whole choice, with no attempt to use the part that
// was understood. "-2" is a number but still refused: a disk without a volume is expressed by
// leaving --volume out.
TEST_P(MalformedChoiceTest, IsNoChoice) { EXPECT_FALSE(ParseChoiceArguments(GetParam().args).has_value()); }

INSTANTIATE_TEST_SUITE_P(
    Arguments, MalformedChoiceTest,
    ::testing::Values(ParseCase{"None", {}}, ParseCase{"SelectWithoutPath", {"--select"}},
                      ParseCase{"VolumeNotANumber", {"--select", "/dev/sdb", "--volume", "x"}},
                      ParseCase{"NegativeVolume", {"--select", "/dev/sdb", "--volume", "-2"}},
                      ParseCase{"UnknownArgument", {"--select", "/dev/sdb", "--root"}},
                      ParseCase{"VolumeWithoutDevice", {"--volume", "1"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A stand-in pkexec first on PATH: writes its arguments, one per line, and exits with `status`.
class StandInPkexec {
 public:
  StandInPkexec(const test::TempDir& folder, int status, bool present) : args_(folder.Path() / "args") {
    if (present) {
      const auto script = folder.Path() / "pkexec";
      // The stream is a temporary, closed at the end of this statement. That matters because Linux
      // refuses to execute a file that is still open for writing. Quoting "$@" keeps each argument
      // whole, so one with a space stays on one line.
      std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << args_.string() << "'\nexit "
                            << status << "\n";
      // A new file has no execute permission, and without it the script could not be run as
      // pkexec.
      std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }
    const char* path = getenv("PATH");
    // Copied into a string before setenv, which may invalidate the pointer getenv returned.
    oldPath_ = path != nullptr ? path : "";
    // Without the stand-in, PATH holds only the test's folder, so no real pkexec is found.
    setenv("PATH", present ? (folder.Path().string() + ":" + oldPath_).c_str() : folder.Path().c_str(), 1);
  }
  ~StandInPkexec() { setenv("PATH", oldPath_.c_str(), 1); }
  // A copy would put PATH back a second time, at a moment the owner does not expect.
  StandInPkexec(const StandInPkexec&) = delete;
  StandInPkexec& operator=(const StandInPkexec&) = delete;
  // Gives an empty string when the script was never run, since the file does not exist then. The
  // case without pkexec depends on this.
  std::string Args() const {
    std::ifstream in(args_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::filesystem::path args_;
  std::string oldPath_;
};

struct RestartCase {
  const char* name;
  bool present;
  int status;
  RestartOutcome outcome;
  int exitCode;
};

class RestartWorkerTest : public ::testing::TestWithParam<RestartCase> {};

TEST_P(RestartWorkerTest, RunsTheWorkerThroughPkexec) {
  const RestartCase& c = GetParam();
  test::TempDir folder("pkexec");
  // Must exist before the restart, which looks for pkexec on PATH, and is declared after the
  // folder so that PATH is restored before the folder goes.
  StandInPkexec pkexec(folder, c.status, c.present);
  const RestartResult result = RestartWorkerWithRight("/usr/bin/velmora-gui", {"/dev/sdb", 0, true});
  EXPECT_EQ(result.outcome, c.outcome);
  EXPECT_EQ(result.exitCode, c.exitCode);
  EXPECT_EQ(pkexec.Args(),
            c.present ? "/usr/bin/velmora-gui\n-run\n--select\n/dev/sdb\n--volume\n0\n--local\n" : "");
}

// pkexec itself exits with 126 when the dialog is dismissed and 127 when authorisation fails, so
// those two are read as refusals. Other statuses, such as 1, are the worker's own, and count as
// having run.
INSTANTIATE_TEST_SUITE_P(
    Answers, RestartWorkerTest,
    ::testing::Values(RestartCase{"WorkerRanAndEnded", true, 0, RestartOutcome::Ran, 0},
                      RestartCase{"WorkerEndedWithAFailure", true, 1, RestartOutcome::Ran, 1},
                      RestartCase{"PasswordDialogDismissed", true, 126, RestartOutcome::Refused, 126},
                      RestartCase{"NotAuthorised", true, 127, RestartOutcome::Refused, 127},
                      RestartCase{"NoPkexecInstalled", false, 0, RestartOutcome::NoPolkit, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The space in the program path must not split it, so the command is a vector and not a line of
// text. Volume -1 and showLocal false add no arguments, which leaves --select and the path.
TEST(PrivilegedWorkerCommand, ProgramAndChoiceAreSeparateArguments) {
  EXPECT_EQ(
      PrivilegedWorkerCommand("/usr/bin/pkexec", "/opt/velmora dir/velmora-gui", {"/dev/sdb", -1, false}),
      (std::vector<std::string>{"/usr/bin/pkexec", "/opt/velmora dir/velmora-gui", "-run", "--select",
                                "/dev/sdb"}));
}

}  // namespace
}  // namespace velmora
