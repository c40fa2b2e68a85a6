/*
 * Carries the user's device choice across a restart of the worker through pkexec. ChoiceOfRow
 * reduces a row to a path and a volume's place on its disk, ChoiceArguments writes that as
 * arguments, and the new process reads them with ParseChoiceArguments and finds the row again with
 * FindChoiceRow. Writer and parser must agree on the option names. RestartWorkerWithRight blocks
 * its caller until the new worker ends.
 */
#include "app/screens/privileged_restart.h"

#include <charconv>

#include "platform/child_process.h"

namespace velmora {
namespace {

// pkexec ends with 126 when the user dismissed the password dialog and with 127 when the user
// is not authorised (or the program could not be run).
constexpr int PKEXEC_DISMISSED = 126;
constexpr int PKEXEC_NOT_AUTHORISED = 127;
constexpr int WAIT_SLICE_MS = 60000;

}  // namespace

std::optional<DeviceChoice> ChoiceOfRow(const std::vector<DeviceRow>& rows, size_t row,
                                        const std::vector<DeviceListDisk>& disks,
                                        const std::vector<DeviceListVolume>& volumes, bool showLocal) {
  if (row >= rows.size()) return std::nullopt;
  const DeviceRow& r = rows[row];
  if (r.kind == DeviceRowKind::Disk) {
    if (r.index < 0 || static_cast<size_t>(r.index) >= disks.size()) return std::nullopt;
    return DeviceChoice{disks[static_cast<size_t>(r.index)].path, -1, showLocal};
  }
  if (r.index < 0 || static_cast<size_t>(r.index) >= volumes.size()) return std::nullopt;
  const int32_t disk = volumes[static_cast<size_t>(r.index)].disk;
  if (disk < 0 || static_cast<size_t>(disk) >= disks.size()) return std::nullopt;
  // The place counts the earlier volumes on the same disk, not the index in the whole list. With
  // volumes on disks 0, 1, 0, the row of index 2 gets place 1.
  int place = 0;
  for (int32_t v = 0; v < r.index; ++v) {
    if (volumes[static_cast<size_t>(v)].disk == disk) ++place;
  }
  return DeviceChoice{disks[static_cast<size_t>(disk)].path, place, showLocal};
}

int FindChoiceRow(const DeviceChoice& choice, const std::vector<DeviceRow>& rows,
                  const std::vector<DeviceListDisk>& disks, const std::vector<DeviceListVolume>& volumes) {
  for (size_t r = 0; r < rows.size(); ++r) {
    // Each row is converted the way the choice was, so the two can be compared directly. showLocal
    // is merely copied through and takes no part in the match.
    const auto again = ChoiceOfRow(rows, r, disks, volumes, choice.showLocal);
    if (again && again->path == choice.path && again->volume == choice.volume) return static_cast<int>(r);
  }
  return -1;
}

std::vector<std::string> ChoiceArguments(const DeviceChoice& choice) {
  std::vector<std::string> args = {"--select", choice.path};
  if (choice.volume >= 0) {
    args.push_back("--volume");
    args.push_back(std::to_string(choice.volume));
  }
  if (choice.showLocal) args.push_back("--local");
  return args;
}

std::optional<DeviceChoice> ParseChoiceArguments(const std::vector<std::string>& args) {
  DeviceChoice choice;
  for (size_t i = 0; i < args.size(); ++i) {
    // An option that lacks its value because it comes last fails this test and ends in the final
    // else, which rejects the whole list. A repeated option keeps its last value.
    if (args[i] == "--select" && i + 1 < args.size()) {
      choice.path = args[++i];
    } else if (args[i] == "--volume" && i + 1 < args.size()) {
      const std::string& n = args[++i];
      int value = -1;
      const auto [end, error] = std::from_chars(n.data(), n.data() + n.size(), value);
      // The number must fill the whole argument: "2x" stops before the end and is refused, as are
      // an empty argument and "-1". The disk row is expressed by leaving --volume out.
      if (error != std::errc() || end != n.data() + n.size() || value < 0) return std::nullopt;
      choice.volume = value;
    } else if (args[i] == "--local") {
      choice.showLocal = true;
    } else {
      return std::nullopt;
    }
  }
  if (choice.path.empty()) return std::nullopt;
  return choice;
}

std::vector<std::string> PrivilegedWorkerCommand(const std::string& pkexec, const std::string& program,
                                                 const DeviceChoice& choice) {
  std::vector<std::string> command = {pkexec, program, "-run"};
  for (std::string& arg : ChoiceArguments(choice)) command.push_back(std::move(arg));
  return command;
}

RestartResult RestartWorkerWithRight(const std::string& program, const DeviceChoice& choice) {
  const std::string pkexec = platform::FindProgram("pkexec");
  if (pkexec.empty()) return {RestartOutcome::NoPolkit, 0};
  platform::ChildProcess worker;
  // A pkexec that cannot be started is reported like one that was not found.
  if (!worker.Start(PrivilegedWorkerCommand(pkexec, program, choice))) return {RestartOutcome::NoPolkit, 0};
  platform::ChildProcess::State state = platform::ChildProcess::State::Running;
  while (state == platform::ChildProcess::State::Running) state = worker.Wait(WAIT_SLICE_MS);
  // The exit code is compared after a normal exit only; a worker ended by a signal goes on to the
  // failure status below.
  if (state == platform::ChildProcess::State::Exited &&
      (worker.Code() == PKEXEC_DISMISSED || worker.Code() == PKEXEC_NOT_AUTHORISED)) {
    return {RestartOutcome::Refused, worker.Code()};
  }
  // A worker with the right that died of a signal ends this one with a failure status.
  return {RestartOutcome::Ran, state == platform::ChildProcess::State::Exited ? worker.Code() : 1};
}

}  // namespace velmora
