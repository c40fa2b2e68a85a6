// The rows of the device selection page, built from the disk list and the volume list of the
// enumeration: which rows show in the default view (external devices only) and with "Show
// Local Drives", which of them are group rows, and the texts of their columns. Plain data
// in, plain rows out, so the rules can be tested against any device list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora {

struct DeviceListDisk {
  std::string vendor;  // a vendor beginning with "(" counts as none
  std::string product;
  std::string busName;  // "USB", "SD", ...
  uint32_t busType = 0;
  int64_t sectors = 0;
  std::string path;  // "/dev/sdb", or the image file
  // Empty when the disk can be read; else why not (the page says how to get the right).
  std::string unreadable;
  // What the page says of a disk it cannot open (DeviceOpenProblemText), and whether the
  // right to read devices would open it.
  std::string problem;
  bool rightWouldHelp = false;
  // A card, a stick or a USB disk by the rule `velmora list` follows (IsExternalDisk), or an
  // image the user opened: the rows of the default view.
  bool external = false;
};

struct DeviceListVolume {
  std::u16string label;
  std::string mountPoint;  // "" when not mounted: shown as "*"
  int32_t fileSystemType = 7;
  int64_t sectors = 0;
  int32_t disk = -1;        // index into the disk list; -1 for none
  bool standAlone = false;  // a floppy drive
  bool dynamic = false;     // a volume of a dynamic disk
  std::string description;  // the hardware text the enumeration stores for dynamic volumes
  bool found = false;       // found by the lost-partition search where the table lists nothing
};

enum class DeviceRowKind { Disk = 0, Volume = 1, StandAloneVolume = 2 };

struct DeviceRow {
  DeviceRowKind kind = DeviceRowKind::Disk;
  int32_t index = 0;  // into the disk list for Disk rows, else into the volume list
  bool group = false;
};

// External only (the default view): stand-alone volumes, then each external disk with its
// non-dynamic volumes; a disk with exactly one such volume shows only that volume, as a
// group row; dynamic volumes are left out.
std::vector<DeviceRow> BuildExternalRows(const std::vector<DeviceListDisk>& disks,
                                         const std::vector<DeviceListVolume>& volumes);
// Every device ("Show Local Drives"): stand-alone volumes, each disk and its non-dynamic
// volumes, then every dynamic volume as a group row.
std::vector<DeviceRow> BuildAllRows(const std::vector<DeviceListDisk>& disks,
                                    const std::vector<DeviceListVolume>& volumes);

// "VENDOR PRODUCT BUS" (no bus name for ATA; product alone without a vendor), at most 49
// characters.
std::string DiskRowText(const DeviceListDisk& disk);
// The label followed directly by "(MOUNTPOINT, FILESYSTEM)", "*" for an unmounted volume:
// "CARD(/media/card, FAT32)".
std::string VolumeRowText(const DeviceListVolume& volume);
// The strip index of the row's icon: 1 for external disks and their volumes and for
// stand-alone volumes, 3 for an internal disk, 0 for a volume on an internal disk.
int32_t DeviceRowIcon(const DeviceRow& row, const std::vector<DeviceListDisk>& disks,
                      const std::vector<DeviceListVolume>& volumes);

}  // namespace velmora
