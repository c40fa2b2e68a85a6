// Asking for the right to read devices: the worker starts itself once more through pkexec,
// which asks for an administrator's password under the program's polkit action, and the new
// worker comes up on the selection page with the same device selected.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/screens/device_rows.h"

namespace velmora {

inline constexpr char POLKIT_ACTION_ID[] = "org.velmora.CardRecovery.read-devices";

// The device the user chose, as the restarted worker finds it again: the disk's path and,
// for a volume row, the volume's place among that disk's volumes (-1 for the disk row).
struct DeviceChoice {
  std::string path;
  int volume = -1;
  bool showLocal = false;  // the page showed local drives
};

// The choice of `rows[row]`; nullopt for a row out of range or a volume without a disk.
std::optional<DeviceChoice> ChoiceOfRow(const std::vector<DeviceRow>& rows, size_t row,
                                        const std::vector<DeviceListDisk>& disks,
                                        const std::vector<DeviceListVolume>& volumes, bool showLocal);
// The row of `rows` that `choice` names; -1 when none does.
int FindChoiceRow(const DeviceChoice& choice, const std::vector<DeviceRow>& rows,
                  const std::vector<DeviceListDisk>& disks, const std::vector<DeviceListVolume>& volumes);

// The worker's arguments after "-run" that carry `choice`: "--select PATH [--volume N] [--local]".
std::vector<std::string> ChoiceArguments(const DeviceChoice& choice);
// Reads those arguments back (`args` are the ones after "-run"); nullopt when there are none
// or they are malformed.
std::optional<DeviceChoice> ParseChoiceArguments(const std::vector<std::string>& args);

enum class RestartOutcome {
  NoPolkit,  // no pkexec: the user has to get the right another way (group disk)
  Refused,   // the password dialog was dismissed or the user is not authorised
  Ran,       // the worker with the right ran and has ended with `exitCode`
};

struct RestartResult {
  RestartOutcome outcome = RestartOutcome::NoPolkit;
  int exitCode = 0;
};

// pkexec's command: `pkexec` `program` -run followed by the choice's arguments.
std::vector<std::string> PrivilegedWorkerCommand(const std::string& pkexec, const std::string& program,
                                                 const DeviceChoice& choice);

// Runs `program` (the worker's own executable) through pkexec found along $PATH and waits
// until it ends.
RestartResult RestartWorkerWithRight(const std::string& program, const DeviceChoice& choice);

}  // namespace velmora
