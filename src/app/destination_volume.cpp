/*
 * Answers from the running system which file system and which disks lie behind a destination or a
 * scan source. Destination paths are first reduced to their nearest existing ancestor, so a folder
 * not yet created can be asked about. Sources are resolved through their block device number
 * instead, and dynamic volumes through their members. Mounts are read afresh on each call that
 * needs them, so answers follow mounts that come and go.
 */
#include "app/destination_volume.h"

#include <filesystem>
#include <system_error>

#include "platform/mount_table.h"
#include "platform/storage_identity.h"
#include "storage/dynamic_volume_source.h"

namespace velmora {
namespace {

// Resolves symbolic links, so that a path is matched to the mount it really lies on and not to the
// one holding the link. If that fails, the path is used as given.
std::string CanonicalOrSame(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path canonical = std::filesystem::canonical(path, ec);
  return ec ? path : canonical.string();
}

// A destination that is still to be created will live in the file system of its nearest
// existing ancestor; asking there lets a caller check before creating anything.
std::string NearestExisting(const std::string& path) {
  std::error_code ec;
  // A relative path such as "new/out" could run out of parents before reaching an existing folder;
  // an absolute one ends at the root at the latest. With only /mnt/usb existing, "/mnt/usb/a/b"
  // gives "/mnt/usb".
  std::filesystem::path at = std::filesystem::absolute(path, ec);
  if (ec) return path;
  while (!std::filesystem::exists(at, ec) && at.has_relative_path()) at = at.parent_path();
  return at.string();
}

// These types say only that a user-space driver serves the mount, not which format lies beneath.
bool IsBareFuseType(const std::string& type) { return type == "fuseblk" || type == "fuse"; }

}  // namespace

std::optional<platform::FileSystemSpace> CSystemDestinationVolume::QuerySpace(const std::string& path) {
  return platform::QueryFileSystemSpace(NearestExisting(path));
}

std::string CSystemDestinationVolume::FileSystemName(const std::string& path) {
  const std::vector<platform::MountEntry> mounts = platform::ReadMountTable();
  const platform::MountEntry* mount =
      platform::FindMountHolding(mounts, CanonicalOrSame(NearestExisting(path)));
  // An empty name means that no mount was found for the path.
  if (mount == nullptr) return {};
  if (!IsBareFuseType(mount->fsType)) return mount->fsType;
  // ntfs-3g mounts as plain "fuseblk"; what lies on its block device is known to udev.
  const std::optional<platform::DeviceNumber> device = platform::BlockDeviceNumberOf(mount->source);
  if (!device) return mount->fsType;
  const std::string probed = platform::UdevFileSystemType(*device);
  // The probed type is appended, not substituted, so NTFS behind ntfs-3g reads "fuseblk.ntfs" and
  // callers can still see that FUSE is involved.
  return probed.empty() ? mount->fsType : mount->fsType + "." + probed;
}

std::vector<std::string> CSystemDestinationVolume::DisksHoldingPath(const std::string& path) {
  return platform::SysfsBlockTree().DisksHoldingPath(NearestExisting(path), platform::ReadMountTable());
}

std::string CSystemDestinationVolume::DiskOfSource(const std::string& sourcePath) {
  const std::optional<platform::DeviceNumber> device = platform::BlockDeviceNumberOf(sourcePath);
  // An empty string stands for a source without a block device number; DisksOfSource below relies
  // on this to skip such members.
  return device ? platform::SysfsBlockTree().DiskOf(*device) : std::string();
}

std::vector<std::string> CSystemDestinationVolume::DisksOfSource(const std::string& sourcePath) {
  // An ordinary source is left to the base class. A dynamic volume can span several disks, so each
  // member is looked up; duplicates are not removed when two members share a disk.
  if (!IsDynamicVolumeName(sourcePath)) return IDestinationVolume::DisksOfSource(sourcePath);
  std::vector<std::string> disks;
  for (const std::string& member : DynamicVolumeMemberPaths(sourcePath)) {
    const std::string disk = DiskOfSource(member);
    if (!disk.empty()) disks.push_back(disk);
  }
  return disks;
}

// Writing to a file system mounted from a loop device changes the file behind it, which the disk
// names alone would not reveal.
std::vector<std::string> CSystemDestinationVolume::LoopBackingFilesOfPath(const std::string& path) {
  return platform::SysfsBlockTree().BackingFilesHoldingPath(NearestExisting(path),
                                                            platform::ReadMountTable());
}

}  // namespace velmora
