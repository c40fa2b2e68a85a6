/*
 * Answers questions about disks from three sources: directory names, one-line sysfs files and
 * stat. InspectPath turns a path into a kernel name, and ReadSysfsDescriptor and IsRemovable take
 * such a name and step from a partition to its disk before they read. A sysfs file that is absent
 * gives an empty string instead of an error, so a descriptor can be partly filled.
 */
#include "platform/block_devices.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

// substr stops at the end of s, so a name shorter than the prefix compares unequal. Callers rely
// on this before they cut the prefix off.
bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The empty string is refused, so a bare "mmcblk" without a number is no card.
bool AllDigits(std::string_view s) {
  return !s.empty() &&
         std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// "nvme<ctrl>n<ns>" exactly: the hidden per-path nodes "nvme0c0n1" are left out.
bool IsNvmeNamespace(std::string_view name) {
  if (!StartsWith(name, "nvme")) return false;
  const std::string_view rest = name.substr(4);
  // "nvme0n1" splits into "0" and "1" and passes. In "nvme0c0n1" the part before the n is "0c0",
  // and in the partition "nvme0n1p2" the part after it is "1p2", so both fail.
  const size_t n = rest.find('n');
  return n != std::string_view::npos && AllDigits(rest.substr(0, n)) && AllDigits(rest.substr(n + 1));
}

// "mmcblk<N>" exactly: "mmcblk0boot0" and "mmcblk0rpmb" are hardware areas, not the card.
bool IsMmcCard(std::string_view name) { return StartsWith(name, "mmcblk") && AllDigits(name.substr(6)); }

std::string ReadFirstLine(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  if (in) std::getline(in, line);
  return line;
}

// The error_code form does not throw on a failed lookup: a path that cannot be examined counts as
// absent.
bool Exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

std::string ResolvedSysfsPath(const fs::path& link) {
  std::error_code ec;
  const fs::path resolved = fs::canonical(link, ec);
  return ec ? std::string() : resolved.string();
}

// The disk that holds a block device: the device itself, or for a partition the directory
// above it in sysfs.
std::string DiskNameOf(const std::string& name) {
  if (name.empty()) return name;
  const fs::path classPath = fs::path("/sys/class/block") / name;
  if (!Exists(classPath / "partition")) return name;
  // For "sda1" the link resolves to a path ending in "sda/sda1", so the parent folder's name is
  // the disk "sda".
  const std::string resolved = ResolvedSysfsPath(classPath);
  return resolved.empty() ? name : fs::path(resolved).parent_path().filename().string();
}

// The SATA test: the port "ataN" in the device path has a link that reports a SATA speed.
bool HasSataLink(std::string_view devicePath) {
  const size_t at = devicePath.find("/ata");
  if (at == std::string_view::npos) return false;
  // Skips the four characters of "/ata". From "/ata3/host2" the digits give port "3", and the file
  // looked for is link3/sata_spd.
  size_t end = at + 4;
  while (end < devicePath.size() && std::isdigit(static_cast<unsigned char>(devicePath[end]))) ++end;
  const std::string_view port = devicePath.substr(at + 4, end - at - 4);
  if (port.empty()) return false;
  return Exists(fs::path("/sys/class/ata_link") / ("link" + std::string(port)) / "sata_spd");
}

// The order of the names is the order of preference. The first file that exists decides, even when
// its line is empty.
std::string FirstPresent(const fs::path& dir, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (Exists(dir / name)) return ReadFirstLine(dir / name);
  }
  return {};
}

}  // namespace

bool IsDiskName(std::string_view name) {
  return StartsWith(name, "sd") || IsMmcCard(name) || IsNvmeNamespace(name) || StartsWith(name, "vd") ||
         StartsWith(name, "xvd") || StartsWith(name, "hd") || StartsWith(name, "loop");
}

std::vector<std::string> ListWholeDisks(const std::string& sysBlockDir) {
  std::vector<std::string> names;
  std::error_code ec;
  // An error while listing ends the loop without a report, and the names gathered so far are still
  // returned.
  for (fs::directory_iterator it(sysBlockDir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!IsDiskName(name)) continue;
    // A loop device without a backing file is an unused slot.
    if (StartsWith(name, "loop") && !Exists(it->path() / "loop" / "backing_file")) continue;
    names.push_back(name);
  }
  // Directory order is unspecified. The sort is by character, so "sdaa" comes between "sda" and
  // "sdb".
  std::sort(names.begin(), names.end());
  return names;
}

PathInfo InspectPath(const std::string& path) {
  PathInfo info;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // Any failure of stat leaves the kind at Missing, for example a folder without search
    // permission, so callers need this errno to tell the cases apart.
    info.error = errno;
    return info;
  }
  if (S_ISDIR(st.st_mode)) {
    info.kind = PathKind::Directory;
  } else if (S_ISREG(st.st_mode)) {
    info.kind = PathKind::RegularFile;
    info.size = static_cast<uint64_t>(st.st_size);
  } else if (S_ISBLK(st.st_mode)) {
    info.kind = PathKind::BlockDevice;
    // The lookup goes by device number, so a symlink or a node with another name still leads to
    // the kernel's own name. Device 8:1 is found at /sys/dev/block/8:1.
    const fs::path sysDev = fs::path("/sys/dev/block") /
                            (std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev)));
    info.isPartition = Exists(sysDev / "partition");
    const std::string resolved = ResolvedSysfsPath(sysDev);
    if (!resolved.empty()) info.sysfsName = fs::path(resolved).filename().string();
  } else {
    info.kind = PathKind::Other;
  }
  return info;
}

uint32_t BusTypeFromSysfsPath(std::string_view devicePath, bool sataLink) {
  auto has = [&](std::string_view part) { return devicePath.find(part) != std::string_view::npos; };
  // The order matters: USB and ATA disks also have "/host" and "/target" in their paths, so the
  // SCSI test must come after them or it would claim them.
  if (has("/usb")) return BUS_TYPE_USB;
  if (has("/nvme")) return BUS_TYPE_NVME;
  if (has("/mmc")) return BUS_TYPE_SD;
  if (has("/virtio")) return BUS_TYPE_VIRTUAL;
  if (has("/block/loop")) return BUS_TYPE_FILE_BACKED;
  if (has("/ata")) return sataLink ? BUS_TYPE_SATA : BUS_TYPE_ATA;
  if (has("/host") || has("/target")) return BUS_TYPE_SCSI;
  return BUS_TYPE_UNKNOWN;
}

DeviceDescriptor ReadSysfsDescriptor(const std::string& name) {
  DeviceDescriptor d;
  const std::string disk = DiskNameOf(name);
  if (disk.empty()) return d;
  const fs::path block = fs::path("/sys/block") / disk;
  const fs::path device = block / "device";
  const std::string resolved = ResolvedSysfsPath(block);
  // If the path could not be resolved, both calls get an empty string and the bus type is unknown.
  d.busType = BusTypeFromSysfsPath(resolved, HasSataLink(resolved));
  d.vendor = FirstPresent(device, {"vendor"});
  d.product = FirstPresent(device, {"model", "name"});
  d.revision = FirstPresent(device, {"rev", "firmware_rev", "fwrev"});
  d.serialNumber = FirstPresent(device, {"serial", "wwid"});
  // Some drivers, virtio among them, put the serial number in the block folder instead of the
  // device folder.
  if (d.serialNumber.empty()) d.serialNumber = FirstPresent(block, {"serial", "wwid"});
  // A loop device is named after its image: a backing file "/data/disk.img" gives the product
  // "disk.img".
  if (d.product.empty() && Exists(block / "loop" / "backing_file")) {
    d.product = fs::path(ReadFirstLine(block / "loop" / "backing_file")).filename().string();
  }
  return d;
}

bool IsRemovable(const std::string& name) {
  const std::string disk = DiskNameOf(name);
  return !disk.empty() && ReadFirstLine(fs::path("/sys/block") / disk / "removable") == "1";
}

}  // namespace velmora::platform
