#include "platform/storage_identity.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

// Loop devices over files on other loop devices, device-mapper over md over partitions:
// real stacks are a few levels deep; the limit only stops a cycle of backing files.
constexpr int kMaxStackDepth = 16;

// The error_code overload turns a failed lookup into false instead of an exception.
bool Exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// An empty path stands for failure, which callers test for.
fs::path Resolve(const fs::path& link) {
  std::error_code ec;
  fs::path resolved = fs::canonical(link, ec);
  return ec ? fs::path() : resolved;
}

std::string ReadFirstLine(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  if (in) std::getline(in, line);
  return line;
}

// Keeps the order of first discovery and drops empty names, so a disk reached by two routes is
// listed once.
void AddUnique(std::vector<std::string>* names, const std::string& name) {
  if (!name.empty() && std::find(names->begin(), names->end(), name) == names->end()) names->push_back(name);
}

// The same file by name, or by device and inode (two names of one file).
bool SameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}

}  // namespace

std::string DeviceNumber::Text() const { return std::to_string(major) + ":" + std::to_string(minor); }

std::optional<DeviceNumber> FileSystemDeviceOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  // st_dev is the device holding the file, whereas st_rdev, used below, is the device that a block
  // node itself stands for.
  return DeviceNumber{major(st.st_dev), minor(st.st_dev)};
}

std::optional<DeviceNumber> BlockDeviceNumberOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return std::nullopt;
  return DeviceNumber{major(st.st_rdev), minor(st.st_rdev)};
}

SysfsBlockTree::SysfsBlockTree(std::string sysRoot) : sysRoot_(std::move(sysRoot)) {}

// Gives the full resolved folder, not a bare name: the entry for 8:1 may resolve to a path ending
// in "sda/sda1". Empty when sysfs has no such device.
std::string SysfsBlockTree::NameOf(DeviceNumber device) const {
  const fs::path folder = Resolve(fs::path(sysRoot_) / "dev" / "block" / device.Text());
  return folder.empty() ? std::string() : folder.string();
}

bool SysfsBlockTree::Knows(DeviceNumber device) const { return !NameOf(device).empty(); }

std::string SysfsBlockTree::DiskOf(DeviceNumber device) const {
  const std::string folder = NameOf(device);
  if (folder.empty()) return {};
  const fs::path path(folder);
  // A partition's folder sits inside its disk's folder, so "sda/sda1" yields "sda".
  if (Exists(path / "partition")) return path.parent_path().filename().string();
  return path.filename().string();
}

std::vector<std::string> SysfsBlockTree::DisksBeneath(DeviceNumber device,
                                                      const std::vector<MountEntry>& mounts) const {
  StorageStack stack;
  const std::string folder = NameOf(device);
  if (!folder.empty()) CollectDisks(folder, mounts, 0, &stack);
  // Every layer is recorded, so a dm-0 over sda1 gives both "dm-0" and "sda".
  std::sort(stack.disks.begin(), stack.disks.end());
  return stack.disks;
}

std::vector<std::string> SysfsBlockTree::DisksHoldingPath(const std::string& path,
                                                          const std::vector<MountEntry>& mounts) const {
  StorageStack stack;
  CollectPathDisks(path, mounts, 0, &stack);
  std::sort(stack.disks.begin(), stack.disks.end());
  return stack.disks;
}

std::vector<std::string> SysfsBlockTree::BackingFilesHoldingPath(
    const std::string& path, const std::vector<MountEntry>& mounts) const {
  StorageStack stack;
  CollectPathDisks(path, mounts, 0, &stack);
  return stack.backingFiles;
}

// `folder` is a block device's resolved sysfs folder.
void SysfsBlockTree::CollectDisks(const std::string& folder, const std::vector<MountEntry>& mounts, int depth,
                                  StorageStack* stack) const {
  if (depth > kMaxStackDepth) return;
  fs::path disk(folder);
  if (Exists(disk / "partition")) disk = disk.parent_path();
  AddUnique(&stack->disks, disk.filename().string());

  std::error_code ec;
  for (fs::directory_iterator it(disk / "slaves", ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path slave = Resolve(it->path());
    if (!slave.empty()) CollectDisks(slave.string(), mounts, depth + 1, stack);
  }
  // A detached backing file is shown with " (deleted)" appended; stat then fails and the
  // file adds no disk.
  const std::string backingFile = ReadFirstLine(disk / "loop" / "backing_file");
  if (!backingFile.empty()) {
    AddUnique(&stack->backingFiles, backingFile);
    AddLoopDevicesOver(backingFile, stack);
    // A loop device over a block device (losetup -o on /dev/sdb) holds that device's data.
    const std::optional<DeviceNumber> backingDevice = BlockDeviceNumberOf(backingFile);
    const std::string backingFolder = backingDevice ? NameOf(*backingDevice) : std::string();
    if (!backingFolder.empty()) {
      CollectDisks(backingFolder, mounts, depth + 1, stack);
    } else {
      CollectPathDisks(backingFile, mounts, depth + 1, stack);
    }
  }
}

// Every loop device over the same file holds the same data, whatever offset and size limit
// it was given: a whole-disk loop device and a loop device over one of that image's
// partitions (losetup -o) are one storage, as a disk and its partitions are.
void SysfsBlockTree::AddLoopDevicesOver(const std::string& backingFile, StorageStack* stack) const {
  std::error_code ec;
  for (fs::directory_iterator it(fs::path(sysRoot_) / "dev" / "block", ec), end; !ec && it != end;
       it.increment(ec)) {
    const fs::path folder = Resolve(it->path());
    if (folder.empty()) continue;
    const std::string other = ReadFirstLine(folder / "loop" / "backing_file");
    if (!other.empty() && SameFile(other, backingFile)) AddUnique(&stack->disks, folder.filename().string());
  }
}

void SysfsBlockTree::CollectPathDisks(const std::string& path, const std::vector<MountEntry>& mounts,
                                      int depth, StorageStack* stack) const {
  if (depth > kMaxStackDepth) return;
  const std::optional<DeviceNumber> device = FileSystemDeviceOf(path);
  if (!device) return;
  const std::string folder = NameOf(*device);
  if (!folder.empty()) {
    // The depth stays the same here: finding a path's device does not go down a layer.
    CollectDisks(folder, mounts, depth, stack);
    return;
  }
  // An anonymous device number: FUSE file systems (ntfs-3g, exfat-fuse) and btrfs
  // subvolumes name their block device only as the mount's source.
  std::error_code ec;
  const fs::path canonical = fs::canonical(path, ec);
  // If the path cannot be resolved it is matched as given.
  const MountEntry* mount = FindMountHolding(mounts, ec ? path : canonical.string());
  if (mount == nullptr) return;
  // A source that is not a block device node, such as a network share, ends the walk without
  // adding a disk.
  const std::optional<DeviceNumber> source = BlockDeviceNumberOf(mount->source);
  if (!source) return;
  const std::string sourceFolder = NameOf(*source);
  if (!sourceFolder.empty()) CollectDisks(sourceFolder, mounts, depth + 1, stack);
}

std::string UdevFileSystemType(DeviceNumber device, const std::string& udevDataDir) {
  std::ifstream in(fs::path(udevDataDir) / ("b" + device.Text()));
  constexpr std::string_view kKey = "E:ID_FS_TYPE=";
  std::string line;
  while (in && std::getline(in, line)) {
    // The key includes the "=", so a longer key with the same beginning does not match.
    // "E:ID_FS_TYPE=ext4" yields "ext4"; without such a line the result is empty.
    if (line.compare(0, kKey.size(), kKey) == 0) return line.substr(kKey.size());
  }
  return {};
}

}  // namespace velmora::platform
