/*
 * Collects the machine's physical disks and the volumes on them and prints both, as text or as one
 * JSON document. RunList builds a DiskRow for each disk, through Describe for those that opened
 * and from sysfs for those that did not, then sorts and filters the rows. Only after that does it
 * tie volumes to rows by pointer, so the rows must stay put until printing ends. The two printers
 * take the finished lists as they are and neither sort nor filter them.
 */
#include "cli/list_command.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/display_text.h"
#include "app/external_disk.h"
#include "app/format_byte_size.h"
#include "cli/cli.h"
#include "filetree/utf.h"
#include "platform/block_devices.h"
#include "platform/mount_table.h"
#include "platform/sysfs_disks.h"
#include "scanners/file_system_probes.h"
#include "storage/devices/disk_descriptor_info.h"
#include "storage/devices/source_open.h"
#include "storage/drive_list.h"

namespace velmora::cli {
namespace {

// These words go into the JSON as well as the text, so changing one changes what a script reading
// `bus` sees. A bus type without a case here comes out as "unknown" and is not an error.
const char* BusText(uint32_t bus) {
  switch (bus) {
    case platform::BUS_TYPE_USB:
      return "usb";
    case platform::BUS_TYPE_SD:
      return "mmc";
    case platform::BUS_TYPE_ATA:
      return "ata";
    case platform::BUS_TYPE_SATA:
      return "sata";
    case platform::BUS_TYPE_NVME:
      return "nvme";
    case platform::BUS_TYPE_VIRTUAL:
      return "virtio";
    case platform::BUS_TYPE_FILE_BACKED:
      return "loop";
    case platform::BUS_TYPE_SCSI:
      return "scsi";
    default:
      return "unknown";
  }
}

// One disk as both printers show it, filled from an open device or from sysfs alone. The printers
// decide whether a disk is readable by testing `unreadable`, not the pointer, so a row with a null
// `disk` needs a reason there.
struct DiskRow {
  CDiskDev* disk = nullptr;  // null for a disk that could not be opened
  std::string path;
  int32_t index = -1;
  std::string hardware;  // "VENDOR PRODUCT", the hardware's own name
  int64_t bytes = 0;
  uint32_t bus = 0;
  bool removable = false;
  bool loop = false;
  bool external = false;
  std::string serial;
  std::string backingFile;
  std::string unreadable;  // why it cannot be read; "" when it can
};

// Whether the running system lives on the disk at `path`: never a card.
bool IsSystemDisk(const std::string& path) {
  // Fetched on the first call and kept for the rest of the run, because the question is asked
  // again for each disk.
  static const std::vector<std::string> systemDisks = SystemDiskNames();
  // Names are compared without the directory: "/dev/sda" is looked up as "sda", and a path that
  // does not start with "/dev/" is looked up whole.
  const std::string name = path.rfind("/dev/", 0) == 0 ? path.substr(5) : path;
  return std::find(systemDisks.begin(), systemDisks.end(), name) != systemDisks.end();
}

// Builds the row from what the open device answers. `external` is decided last, since it needs the
// bus, the removable flag and the loop flag set before it. The row keeps the device's address, by
// which RunList later matches volumes to rows, so the device must outlive the row.
DiskRow Describe(CDiskDev& disk) {
  DiskRow row;
  row.disk = &disk;
  row.path = disk.GetPath();
  row.index = disk.GetDriveIndex();
  DiskDescriptorInfo info;
  disk.QueryDeviceDescriptor(info);
  // Zeroed because the result of the call is not checked: the media type then has a defined value
  // even if nothing is filled in.
  DISK_GEOMETRY geometry{};
  disk.GetGeometry(geometry);
  row.bus = info.busType;
  row.removable = geometry.mediaType == platform::MEDIA_TYPE_REMOVABLE;
  // The vendor is left out when it is empty or starts with "(", and the product then stands alone.
  // Trailing spaces are cut afterwards: vendor "ACME" and product "Disk  " give "ACME Disk".
  row.hardware = info.vendor[0] != '\0' && info.vendor[0] != '('
                     ? std::string(info.vendor) + " " + info.product
                     : std::string(info.product);
  while (!row.hardware.empty() && row.hardware.back() == ' ') row.hardware.pop_back();
  row.bytes = disk.GetSectorCount() * SECTOR_SIZE;
  row.serial = info.serialNumber;
  const std::string name = row.path.rfind("/dev/", 0) == 0 ? row.path.substr(5) : row.path;
  row.backingFile = platform::LoopBackingFile(name);
  // A disk counts as a loop device exactly when a backing file was found for it, so `loop` and
  // `backingFile` cannot disagree.
  row.loop = !row.backingFile.empty();
  // A card, a stick or a USB disk: what the user plugged in (the rule the wizard follows too).
  row.external = IsExternalDisk({row.bus, row.removable, row.loop, IsSystemDisk(row.path)});
  return row;
}

// Owns neither side: `entry` points into the DriveList and `disk` into the vector of rows, so both
// must outlive it unchanged. `disk` is null for a floppy that has no row.
struct VolumeRow {
  const DriveListEntry* entry;
  const DiskRow* disk;  // the disk of its first member
};

std::string SizeText(int64_t bytes) { return FormatByteSize(bytes); }

// Falls back to the path when the hardware gave no name, so that the size does not stand alone.
std::string Description(const DiskRow& d) {
  std::string text = d.hardware.empty() ? d.path : d.hardware;
  return text + " " + SizeText(d.bytes);
}

void PrintJson(const std::vector<DiskRow>& disks, const std::vector<VolumeRow>& volumes) {
  // ordered_json keeps keys in the order they are added, so the output follows the order written
  // here. Both arrays exist from the start and appear as [] when there is nothing to list.
  nlohmann::ordered_json out = {{"disks", nlohmann::ordered_json::array()},
                                {"volumes", nlohmann::ordered_json::array()}};
  for (const DiskRow& d : disks) {
    nlohmann::ordered_json j = {{"index", d.index},
                                {"path", d.path},
                                {"description", Description(d)},
                                {"bytes", d.bytes},
                                {"external", d.external},
                                {"bus", BusText(d.bus)},
                                {"model", d.hardware},
                                {"serial", d.serial},
                                {"removable", d.removable},
                                {"loop", d.loop},
                                {"readable", d.unreadable.empty()}};
    // `backingFile` and `reason` are written only when they apply; a reader has to test for the
    // key, or look at `loop` and `readable` first.
    if (d.loop) j["backingFile"] = d.backingFile;
    if (!d.unreadable.empty()) j["reason"] = d.unreadable;
    out["disks"].push_back(std::move(j));
  }
  for (const VolumeRow& v : volumes) {
    const DriveListEntry& e = *v.entry;
    // An entry without a device is still listed, with zero sectors and so zero bytes.
    const int64_t sectors = e.device ? e.device->GetSectorCount() : 0;
    // A missing source name, disk or mount point is written as null, not as "". `disk` and `start`
    // describe the first member alone; the full layout of a dynamic volume is in `members`.
    nlohmann::ordered_json j = {
        {"path",
         e.sourceName.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(e.sourceName)},
        {"disk", v.disk ? nlohmann::ordered_json(v.disk->path) : nlohmann::ordered_json(nullptr)},
        {"start", e.members.empty() ? 0 : e.members.front().startSector},
        {"sectors", sectors},
        {"bytes", sectors * SECTOR_SIZE},
        {"fileSystem", GetFileSystemName(e.fileSystemType)},
        {"label", Utf16ToUtf8(e.label)},
        {"mountPoint",
         e.mountPoint.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(e.mountPoint)},
        {"volumePath", e.volumePath},
        {"description", e.description},
        {"dynamic", e.dynamicVolume != 0},
        {"readable", true}};
    // Partition numbers are written from 1 up; an index of 0 or less leaves the key out.
    if (e.partitionIndex > 0) j["partition"] = e.partitionIndex;
    if (e.dynamicVolume) {
      j["type"] = e.dynamicTypeName;
      j["members"] = nlohmann::ordered_json::array();
      for (const auto& m : e.members) {
        j["members"].push_back({{"disk", m.disk ? m.disk->GetPath() : ""},
                                {"start", m.startSector},
                                {"sectors", m.sectorCount}});
      }
    }
    out["volumes"].push_back(std::move(j));
  }
  std::printf("%s\n", out.dump(2).c_str());
}

void PrintText(const std::vector<DiskRow>& disks, const std::vector<VolumeRow>& volumes, bool all) {
  if (disks.empty()) {
    std::printf("%s\n",
                all ? "No disks found." : "No external disks found (velmora list --all shows every disk).");
    return;
  }
  std::printf("Disks:\n");
  for (const DiskRow& d : disks) {
    // The path is padded to 14 columns: "/dev/sdb" has 8 characters and gets 6 spaces, while a
    // longer path than 14 pushes the rest of its line to the right.
    std::printf("  %-14s %s, %s%s%s", d.path.c_str(), DisplayText(Description(d)).c_str(), BusText(d.bus),
                d.external ? ", external" : "", d.loop ? ", loop device" : "");
    if (d.loop) std::printf(" of %s", DisplayText(d.backingFile).c_str());
    if (!d.unreadable.empty()) std::printf("\n                 cannot be read: %s", d.unreadable.c_str());
    std::printf("\n");
  }
  std::printf("Volumes:\n");
  if (volumes.empty()) std::printf("  none\n");
  for (const VolumeRow& v : volumes) {
    const DriveListEntry& e = *v.entry;
    const int64_t sectors = e.device ? e.device->GetSectorCount() : 0;
    std::string kind = GetFileSystemName(e.fileSystemType);
    if (e.dynamicVolume) kind = e.dynamicTypeName + " " + kind;
    std::printf("  %-14s %s, %s", DisplayText(e.sourceName).c_str(), kind.c_str(),
                SizeText(sectors * SECTOR_SIZE).c_str());
    if (!e.label.empty()) std::printf(", \"%s\"", DisplayText(Utf16ToUtf8(e.label)).c_str());
    std::printf(", %s",
                e.mountPoint.empty() ? "not mounted" : ("mounted on " + DisplayText(e.mountPoint)).c_str());
    if (e.dynamicVolume) {
      std::printf(", on");
      for (size_t i = 0; i < e.members.size(); ++i) {
        // The comma goes before each member but the first, which gives ", on /dev/sda, /dev/sdb".
        // A member without a disk shows as "?".
        std::printf("%s %s", i ? "," : "", e.members[i].disk ? e.members[i].disk->GetPath().c_str() : "?");
      }
    } else if (v.disk) {
      std::printf(", on %s", v.disk->path.c_str());
    }
    std::printf("\n");
  }
}

}  // namespace

// Finding no disk, or disks that cannot be opened, is part of the listing and not a failure: the
// result is EXIT_DONE then too.
int RunList(const ListOptions& options, const CommonOptions& /*common*/) {
  DiskList disks;
  std::vector<UnopenedDisk> unopened;
  EnumeratePhysicalDisks(disks, &unopened);
  DriveList entries;
  EnumerateVolumes(disks, entries, MakeFileSystemProbeSteps(), platform::ReadMountTable());

  std::vector<DiskRow> rows;
  for (auto& d : disks) rows.push_back(Describe(*d));
  for (const UnopenedDisk& u : unopened) {
    DiskRow row;
    row.path = u.path;
    row.index = -1;
    // Drops the first five characters, the "/dev/" of the path, because the sysfs calls below take
    // the bare name: "/dev/sdb" becomes "sdb".
    const std::string name = u.path.substr(5);
    const platform::DeviceDescriptor descriptor = platform::ReadSysfsDescriptor(name);
    row.bus = descriptor.busType;
    row.hardware =
        descriptor.vendor.empty() ? descriptor.product : descriptor.vendor + " " + descriptor.product;
    row.removable = platform::IsRemovable(name);
    row.backingFile = platform::LoopBackingFile(name);
    row.loop = !row.backingFile.empty();
    row.external = IsExternalDisk({row.bus, row.removable, row.loop, IsSystemDisk(row.path)});
    // Its size needs no right to open it.
    row.bytes = SysfsSectorsOf(row.path) * SECTOR_SIZE;
    row.unreadable = DescribeOpenError(u.error, true);
    rows.push_back(std::move(row));
  }
  // External devices first, each group in disk order.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const DiskRow& a, const DiskRow& b) { return a.external && !b.external; });
  // Filtering has to come before volumes are matched to rows: a volume whose disk was removed here
  // finds no row and is left out with it.
  if (!options.all)
    rows.erase(std::remove_if(rows.begin(), rows.end(), [](const DiskRow& r) { return !r.external; }),
               rows.end());

  // Finds a row by device address. The null test matters because rows of unopened disks have a
  // null `disk`, and a member without a disk would otherwise match the first of them. The result
  // points into `rows`, which must not be sorted or resized from here on.
  auto rowOf = [&](const CDiskDev* disk) -> const DiskRow* {
    for (const DiskRow& r : rows) {
      if (r.disk != nullptr && r.disk == disk) return &r;
    }
    return nullptr;
  };
  std::vector<VolumeRow> volumes;
  for (const auto& e : entries) {
    // The first member alone decides. Without --all, a volume that spans an internal and an
    // external disk is shown only if its first member is on the external one.
    const DiskRow* disk = e->members.empty() ? nullptr : rowOf(e->members.front().disk);
    if (disk == nullptr && !e->floppy) continue;  // its disk is not shown
    volumes.push_back({e.get(), disk});
  }
  // Same grouping as the disks. A volume without a row counts as not external, and the stable sort
  // keeps the found order within each group: internal A, external B, external C become B, C, A.
  std::stable_sort(volumes.begin(), volumes.end(), [](const VolumeRow& a, const VolumeRow& b) {
    const bool ea = a.disk && a.disk->external;
    const bool eb = b.disk && b.disk->external;
    return ea && !eb;
  });

  if (options.json) {
    PrintJson(rows, volumes);
  } else {
    PrintText(rows, volumes, options.all);
  }
  return EXIT_DONE;
}

}  // namespace velmora::cli
