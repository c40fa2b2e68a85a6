/*
 * Turns the outcome of the destination checks into refusal sentences for the user; an empty
 * optional means the folder may be used. PrepareDestination judges the folder without any selected
 * files and creates it when it is missing, while CheckDestinationForSelection judges it again
 * against the tree of chosen files. Folders made by the first step are reported through `created`,
 * and RemoveCreatedFolders uses that value to take them away again. The helpers look for the
 * concrete cause behind a refusal, such as the mount point or the system's error text.
 */
#include "app/destination_report.h"

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

#include "app/destination_path_check.h"
#include "app/destination_volume.h"
#include "app/format_byte_size.h"
#include "app/large_file_check.h"
#include "app/source_disk_check.h"
#include "filetree/file_properties.h"
#include "filetree/utf.h"
#include "platform/errno_text.h"
#include "platform/mount_table.h"
#include "platform/output_file.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

std::string Refusal(const std::string& dir, const std::string& reason) {
  return "cannot save into " + dir + ": " + reason;
}

// The exact count follows the formatted size, so two amounts that format alike can still be told
// apart.
std::string Bytes(uint64_t bytes) {
  return FormatByteSize(static_cast<int64_t>(bytes)) + " (" + std::to_string(bytes) + " bytes)";
}

// The mount point of the file system that holds `dir` (or where it would be created).
std::string MountPointOf(const std::string& dir) {
  std::error_code ec;
  // Climbs to the nearest ancestor that exists: for /mnt/a/b/c with only /mnt/a present, it stops
  // at /mnt/a.
  fs::path at = fs::absolute(dir, ec);
  while (!ec && !fs::exists(at, ec) && at.has_relative_path()) at = at.parent_path();
  // Resolves symbolic links, so the mount found is the one the link leads to. This call also
  // resets `ec`, so the test below reflects this step alone.
  const fs::path canonical = fs::canonical(at, ec);
  const std::vector<platform::MountEntry> mounts = platform::ReadMountTable();
  const platform::MountEntry* mount =
      platform::FindMountHolding(mounts, ec ? at.string() : canonical.string());
  return mount ? mount->mountPoint : std::string();
}

std::string ReadOnlyReason(const std::string& dir) {
  const std::string mountPoint = MountPointOf(dir);
  return "it lies on a read-only file system" +
         (mountPoint.empty() ? std::string() : " (mounted at " + mountPoint + ")");
}

// Why a folder that exists cannot take new files: a read-only mount, or the error creating
// a file in it gives.
std::string NotWritableReason(const std::string& dir, CSystemDestinationVolume& volume) {
  const auto space = volume.QuerySpace(dir);
  if (space && space->readOnly) return ReadOnlyReason(dir);
  platform::OutputFile probe;
  const std::string probePath = (fs::path(dir) / WRITE_PROBE_NAME).string();
  // Repeats the creation only to obtain the system's error. If it succeeds this time, the probe is
  // removed and there is no error text to add.
  if (probe.CreateNew(probePath)) {
    probe.Close();
    std::error_code ec;
    fs::remove(probePath, ec);
    return "it is not writable";
  }
  return "it is not writable: " + platform::ErrnoText(probe.LastError());
}

// The outermost folder of `dir` that does not exist yet; "" when `dir` exists.
std::string OutermostMissing(const std::string& dir) {
  std::error_code ec;
  fs::path at = fs::absolute(dir, ec);
  if (ec) return std::string();
  std::string missing;
  // With only /data present, /data/x/y passes through /data/x/y and /data/x, and /data/x is
  // returned. An error from exists() ends the climb with what was found so far.
  while (!fs::exists(at, ec) && !ec && at.has_relative_path()) {
    missing = at.string();
    at = at.parent_path();
  }
  return missing;
}

}  // namespace

// Works from `dir` outwards and stops once `created` itself is gone: for /data/x/y with `created`
// /data/x it removes y, then x, and leaves /data. An empty `created` means that nothing was made,
// so nothing is removed.
void RemoveCreatedFolders(const std::string& dir, const std::string& created) {
  if (created.empty()) return;
  std::error_code ec;
  fs::path at = fs::absolute(dir, ec);
  const fs::path top = fs::path(created).lexically_normal();
  while (!ec && at.has_relative_path()) {
    // remove() takes only an empty folder: anything written meanwhile stays.
    if (!fs::remove(at, ec) || ec) return;
    if (at.lexically_normal() == top) return;
    at = at.parent_path();
  }
}

// The checks that need no folder come first, so those refusals leave nothing on disk. `created` is
// emptied at the start and names the outermost new folder only on success; without it, a later
// refusal does not undo the creation.
std::optional<std::string> PrepareDestination(const std::string& dir, const std::string& source,
                                              bool allowSameDisk, std::string* created) {
  if (created) created->clear();
  if (dir.empty()) {
    return std::string("--to names no folder; give the folder to save into");
  }
  CSystemDestinationVolume volume;
  // Asked before anything is created: even a new folder on the scanned volume may take the
  // place of a deleted entry that is to be recovered.
  if (!allowSameDisk && IsOnSourceDisk(dir, source, volume)) {
    return Refusal(dir,
                   "it lies on the storage being scanned (" + source +
                       "); saved files could overwrite the files being recovered. Choose a folder on another "
                       "drive, or give --allow-same-disk to save there anyway");
  }
  if (dir.size() > MAX_DESTINATION_PATH) {
    return Refusal(dir, "the path is longer than " + std::to_string(MAX_DESTINATION_PATH) +
                            " characters; the recovered folders and files still go below it");
  }
  std::error_code ec;
  const fs::file_status status = fs::status(dir, ec);
  if (fs::exists(status) && !fs::is_directory(status)) {
    return Refusal(dir, "it is a file, not a folder");
  }
  if (!fs::exists(status)) {
    // Must be asked before create_directories, after which no folder would be missing.
    const std::string missing = OutermostMissing(dir);
    fs::create_directories(dir, ec);
    if (!ec && created) *created = missing;
    if (ec) {
      const auto space = volume.QuerySpace(dir);
      return Refusal(dir, space && space->readOnly ? ReadOnlyReason(dir)
                                                   : "the folder cannot be created: " + ec.message());
    }
  }
  // No selection exists here, so an empty node stands in for it. The same-disk question was
  // settled above, hence the `true`.
  CFileNode empty;
  const DestinationVerdict verdict = CheckSaveDestination(dir, source, &empty, true, volume);
  if (verdict.ok) return std::nullopt;
  // The text is built before the rollback because NotWritableReason probes the folder, which must
  // still exist.
  const std::string refusal =
      Refusal(dir, verdict.problem == DestinationProblem::Path && verdict.code == DEST_NOT_WRITABLE
                       ? NotWritableReason(dir, volume)
                       : verdict.message);
  if (created) {
    RemoveCreatedFolders(dir, *created);
    created->clear();
  }
  return refusal;
}

// Creates no folders and rolls none back. `root` holds the selection, and the kind of problem
// decides which details the message adds.
std::optional<std::string> CheckDestinationForSelection(const std::string& dir, const std::string& source,
                                                        CFileNode* root, bool allowSameDisk) {
  CSystemDestinationVolume volume;
  const DestinationVerdict verdict = CheckSaveDestination(dir, source, root, allowSameDisk, volume);
  if (verdict.ok) return std::nullopt;
  switch (verdict.problem) {
    case DestinationProblem::LargeFile: {
      // Finds the file again to name it in the message. The limit is 4294967295 bytes, so one of
      // 4294967296 is already too large. A missing name becomes "a file", and a missing or
      // negative size becomes 0.
      CFileNode* file = FindCheckedLargeFile(root);
      IFileProperties* p = file ? file->GetProperties() : nullptr;
      const std::string name = p && p->GetName() ? Utf16ToUtf8(p->GetName()) : std::string("a file");
      const uint64_t size = p && p->GetSize() > 0 ? static_cast<uint64_t>(p->GetSize()) : 0;
      return Refusal(dir, "its file system (" + volume.FileSystemName(dir) +
                              ") is FAT, which holds files of at most 4 GiB - 1 byte, and " + name + " is " +
                              Bytes(size) +
                              "; choose a folder on another file system, or leave that file out with --name");
    }
    case DestinationProblem::FreeSpace: {
      // Free space is queried afresh for the message, and a failed query is shown as 0 bytes.
      const auto space = volume.QuerySpace(dir);
      return Refusal(dir, "not enough free space: the selected files need " + Bytes(verdict.requiredBytes) +
                              ", " + Bytes(space ? space->availableBytes : 0) + " are available");
    }
    case DestinationProblem::SameDisk:
      return Refusal(dir, "it lies on the storage being scanned (" + source +
                              "); give --allow-same-disk to save there anyway");
    default:
      return Refusal(dir, verdict.message);
  }
}

}  // namespace velmora
