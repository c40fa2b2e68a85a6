/*
 * Reads partitions, sizes, backing files and holders of block devices from sysfs, and matches
 * devices to mount table entries and by-uuid links. The sysfs values go through ReadFirstLine,
 * whose empty result for a missing file becomes nullopt, 0 or an empty string further up, so a
 * device that has vanished reads as no data. Devices given by path are compared by canonical path,
 * since several links can name one node.
 */
#include "platform/sysfs_disks.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

std::string ReadFirstLine(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  if (in) std::getline(in, line);
  return line;
}

std::optional<int64_t> ReadNumber(const fs::path& path) {
  const std::string text = ReadFirstLine(path);
  // At most 18 digits, so the value fits int64_t and stoll cannot throw; a sign or a space makes
  // the whole text invalid.
  if (text.empty() || text.size() > 18 || !std::all_of(text.begin(), text.end(), ::isdigit))
    return std::nullopt;
  return std::stoll(text);
}

std::optional<DeviceNumber> ParseDeviceNumber(const std::string& text) {
  const size_t colon = text.find(':');
  // Both sides of the colon need a digit: "8:17" passes, ":17" and "8:" do not. With 21 characters
  // in all, either number has at most 19 digits, which a 64-bit unsigned long holds.
  if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size() || text.size() > 21)
    return std::nullopt;
  const std::string major = text.substr(0, colon);
  const std::string minor = text.substr(colon + 1);
  if (!std::all_of(major.begin(), major.end(), ::isdigit) ||
      !std::all_of(minor.begin(), minor.end(), ::isdigit)) {
    return std::nullopt;
  }
  return DeviceNumber{static_cast<uint32_t>(std::stoul(major)), static_cast<uint32_t>(std::stoul(minor))};
}

// Empty when the path does not resolve, so callers must rule out an empty result before they
// compare two.
std::string Canonical(const std::string& path) {
  std::error_code ec;
  const fs::path resolved = fs::canonical(path, ec);
  return ec ? std::string() : resolved.string();
}

}  // namespace

std::vector<SysfsPartition> ListKernelPartitions(const std::string& diskName,
                                                 const std::string& sysBlockDir) {
  std::vector<SysfsPartition> partitions;
  std::error_code ec;
  for (fs::directory_iterator it(fs::path(sysBlockDir) / diskName, ec), end; !ec && it != end;
       it.increment(ec)) {
    // Only a partition's folder holds a "partition" file; this skips the disk's other entries,
    // such as "queue" and "holders".
    if (!fs::exists(it->path() / "partition", ec)) continue;
    const auto start = ReadNumber(it->path() / "start");
    const auto size = ReadNumber(it->path() / "size");
    const auto device = ParseDeviceNumber(ReadFirstLine(it->path() / "dev"));
    if (!start || !size || !device) continue;
    partitions.push_back({it->path().filename().string(), *start, *size, *device});
  }
  std::sort(partitions.begin(), partitions.end(),
            [](const SysfsPartition& a, const SysfsPartition& b) { return a.startSector < b.startSector; });
  return partitions;
}

std::optional<DeviceNumber> SysfsDeviceNumber(const std::string& name, const std::string& sysClassBlockDir) {
  return ParseDeviceNumber(ReadFirstLine(fs::path(sysClassBlockDir) / name / "dev"));
}

int64_t SysfsDiskSectors(const std::string& diskName, const std::string& sysBlockDir) {
  return ReadNumber(fs::path(sysBlockDir) / diskName / "size").value_or(0);
}

std::string LoopBackingFile(const std::string& diskName, const std::string& sysBlockDir) {
  return ReadFirstLine(fs::path(sysBlockDir) / diskName / "loop" / "backing_file");
}

std::vector<std::string> ListFloppyDrives(const std::string& sysBlockDir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(sysBlockDir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The length test is needed because all_of accepts an empty range and would let a bare "fd"
    // through.
    if (name.size() > 2 && name.compare(0, 2, "fd") == 0 &&
        std::all_of(name.begin() + 2, name.end(), ::isdigit)) {
      names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string StableVolumePath(const std::string& devicePath, const std::string& byUuidDir) {
  const std::string target = Canonical(devicePath);
  if (target.empty()) return {};
  std::error_code ec;
  for (fs::directory_iterator it(byUuidDir, ec), end; !ec && it != end; it.increment(ec)) {
    if (Canonical(it->path().string()) == target) return it->path().string();
  }
  return {};
}

std::string MountPointOf(const std::vector<MountEntry>& mounts, DeviceNumber device,
                         const std::string& devicePath) {
  const std::string source = devicePath.empty() ? std::string() : Canonical(devicePath);
  // Device numbers are tried over the whole table first, so such a match wins over an earlier
  // entry that matches by source only.
  for (const MountEntry& m : mounts) {
    if (m.major == device.major && m.minor == device.minor && m.root == "/") return m.mountPoint;
  }
  // An empty source would equal the empty result for a mount source that does not resolve.
  if (source.empty()) return {};
  for (const MountEntry& m : mounts) {
    // A source without a leading slash, such as "tmpfs", is no path, and Canonical would resolve
    // it against the working directory.
    if (!m.source.empty() && m.source[0] == '/' && m.root == "/" && Canonical(m.source) == source) {
      return m.mountPoint;
    }
  }
  return {};
}

std::string FirstHolder(const std::string& name, const std::string& sysClassBlockDir) {
  if (name.empty()) return {};
  std::vector<std::string> holders;
  std::error_code ec;
  for (fs::directory_iterator it(fs::path(sysClassBlockDir) / name / "holders", ec), end; !ec && it != end;
       it.increment(ec)) {
    holders.push_back(it->path().filename().string());
  }
  // Directory order is unspecified; text order makes the choice repeatable, with "dm-10" ahead of
  // "dm-2".
  std::sort(holders.begin(), holders.end());
  return holders.empty() ? std::string() : holders.front();
}

std::string MapperMountPoint(const std::vector<MountEntry>& mounts, const std::string& name) {
  const std::string path = "/dev/mapper/" + name;
  const std::optional<DeviceNumber> device = BlockDeviceNumberOf(path);
  if (!device) return {};
  return MountPointOf(mounts, *device, path);
}

}  // namespace velmora::platform
