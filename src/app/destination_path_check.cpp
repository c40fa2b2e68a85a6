/*
 * Judges a destination in two stages: first the checks that only look, then a probe that really
 * creates and deletes a file. The first failure decides the code, and the probe runs only on a
 * folder that passed the rest, so a refused path is never written to.
 */
#include "app/destination_path_check.h"

#include <filesystem>
#include <system_error>

#include "filetree/utf.h"
#include "platform/block_devices.h"
#include "platform/errno_text.h"
#include "platform/file_system_space.h"
#include "platform/output_file.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

DestinationError CheckFolderReachable(const std::string& path) {
  const platform::PathInfo info = platform::InspectPath(path);
  if (info.kind == platform::PathKind::Directory) return DEST_OK;
  // A folder behind a directory the user may not search looks missing, but the error tells it
  // apart from a path that does not exist. An existing path that is no directory is invalid.
  if (info.kind == platform::PathKind::Missing &&
      (info.error == platform::ErrorAccessDenied() || info.error == platform::ErrorPermission())) {
    return DEST_NOT_WRITABLE;
  }
  return DEST_INVALID_PATH;
}

// A probe that a crash left behind is an empty regular file of our name; anything else of
// that name is not ours to delete.
bool RemoveLeftoverProbe(const fs::path& probe) {
  std::error_code ec;
  // The link itself is examined, not its target, so a symbolic link with the probe's name is not a
  // regular file and is left alone.
  const fs::file_status status = fs::symlink_status(probe, ec);
  if (ec || !fs::is_regular_file(status) || fs::file_size(probe, ec) != 0 || ec) return false;
  return fs::remove(probe, ec) && !ec;
}

// CreateNew refuses an existing file, so nothing is overwritten. Only that refusal leads to a
// cleanup and one second try; any other error fails at once.
bool CreateProbe(const fs::path& probe) {
  platform::OutputFile file;
  if (file.CreateNew(probe.string())) return file.Close();
  if (platform::ClassifyOutputError(file.LastError()) != platform::OutputError::kExists) return false;
  if (!RemoveLeftoverProbe(probe)) return false;
  return file.CreateNew(probe.string()) && file.Close();
}

bool ProbeWritable(const std::string& folder) {
  const fs::path probe = fs::path(folder) / WRITE_PROBE_NAME;
  if (!CreateProbe(probe)) return false;
  std::error_code ec;
  // Deleting is part of the proof: a folder that lets files be created but not removed counts as
  // not writable.
  return fs::remove(probe, ec) && !ec;
}

}  // namespace

DestinationError CheckDestinationFolder(const std::string& path) {
  // 245 units pass and 246 are refused; a character outside the basic plane counts as two.
  if (Utf8ToUtf16(path).size() > MAX_DESTINATION_PATH) return DEST_PATH_TOO_LONG;
  if (path.empty()) return DEST_NO_FOLDER;
  if (const DestinationError reach = CheckFolderReachable(path); reach != DEST_OK) return reach;
  const std::optional<platform::FileSystemSpace> space = platform::QueryFileSystemSpace(path);
  // If the file system cannot be queried, the folder still passes here and the probe is left to
  // decide.
  if (space && space->readOnly) return DEST_NOT_WRITABLE;
  return DEST_OK;
}

DestinationError ProbeDestinationWritable(const std::string& folder) {
  return ProbeWritable(folder) ? DEST_OK : DEST_NOT_WRITABLE;
}

DestinationError CheckDestinationPath(const std::string& path) {
  const DestinationError folder = CheckDestinationFolder(path);
  return folder != DEST_OK ? folder : ProbeDestinationWritable(path);
}

}  // namespace velmora
