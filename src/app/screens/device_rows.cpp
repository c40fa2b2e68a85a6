/*
 * Turns the lists of disks and volumes into display rows, and rows into texts and icon numbers. A
 * row carries only its kind, an index into one of the lists and the group mark, so it holds only
 * for the lists it was built from, in the same order. Both builders put stand-alone volumes first
 * and then go through the disks in order; they differ in which disks they take and in whether a
 * lone volume replaces its disk.
 */
#include "app/screens/device_rows.h"

#include "filetree/utf.h"
#include "storage/tables/file_system_type.h"

namespace velmora {
namespace {

constexpr size_t DISK_TEXT_MAX = 49;
constexpr uint32_t BUS_ATA = 3;

bool DiskIsExternal(const std::vector<DeviceListDisk>& disks, int32_t index) {
  // A volume on no listed disk has an index outside the list and counts as not external.
  return index >= 0 && static_cast<size_t>(index) < disks.size() && disks[index].external;
}

std::vector<int32_t> VolumesOf(const std::vector<DeviceListVolume>& volumes, int32_t disk) {
  std::vector<int32_t> out;
  for (size_t v = 0; v < volumes.size(); ++v) {
    const DeviceListVolume& volume = volumes[v];
    // Dynamic and stand-alone volumes are left out because BuildAllRows gives them group rows of
    // their own; otherwise they could appear twice.
    if (volume.disk == disk && !volume.dynamic && !volume.standAlone) out.push_back(static_cast<int32_t>(v));
  }
  return out;
}

void AddStandAlone(const std::vector<DeviceListVolume>& volumes, std::vector<DeviceRow>& rows) {
  for (size_t v = 0; v < volumes.size(); ++v) {
    if (volumes[v].standAlone)
      rows.push_back({DeviceRowKind::StandAloneVolume, static_cast<int32_t>(v), true});
  }
}

}  // namespace

std::vector<DeviceRow> BuildExternalRows(const std::vector<DeviceListDisk>& disks,
                                         const std::vector<DeviceListVolume>& volumes) {
  std::vector<DeviceRow> rows;
  AddStandAlone(volumes, rows);
  for (size_t d = 0; d < disks.size(); ++d) {
    if (!disks[d].external) continue;
    const std::vector<int32_t> own = VolumesOf(volumes, static_cast<int32_t>(d));
    // A card with one volume shows as that volume alone; with two it takes three rows, and with
    // none the disk row remains, so the disk can still be chosen.
    if (own.size() == 1) {
      rows.push_back({DeviceRowKind::Volume, own.front(), true});
      continue;
    }
    rows.push_back({DeviceRowKind::Disk, static_cast<int32_t>(d), true});
    for (int32_t v : own) rows.push_back({DeviceRowKind::Volume, v, false});
  }
  return rows;
}

std::vector<DeviceRow> BuildAllRows(const std::vector<DeviceListDisk>& disks,
                                    const std::vector<DeviceListVolume>& volumes) {
  std::vector<DeviceRow> rows;
  AddStandAlone(volumes, rows);
  for (size_t d = 0; d < disks.size(); ++d) {
    rows.push_back({DeviceRowKind::Disk, static_cast<int32_t>(d), true});
    for (int32_t v : VolumesOf(volumes, static_cast<int32_t>(d)))
      rows.push_back({DeviceRowKind::Volume, v, false});
  }
  for (size_t v = 0; v < volumes.size(); ++v) {
    // A volume that is both dynamic and stand-alone already has its row from AddStandAlone.
    if (volumes[v].dynamic && !volumes[v].standAlone)
      rows.push_back({DeviceRowKind::Volume, static_cast<int32_t>(v), true});
  }
  return rows;
}

std::string DiskRowText(const DeviceListDisk& disk) {
  const bool hasVendor = !disk.vendor.empty() && disk.vendor.front() != '(';
  std::string text;
  if (disk.busType == BUS_ATA) {
    text = hasVendor ? disk.vendor + " " + disk.product : disk.product;
  } else {
    text =
        hasVendor ? disk.vendor + " " + disk.product + " " + disk.busName : disk.product + " " + disk.busName;
  }
  // With a two-byte character at bytes 48 and 49, byte 49 is a continuation byte, so the cut moves
  // back to 48 and the whole character goes.
  if (text.size() > DISK_TEXT_MAX) {
    // Cut at a character boundary: the names come from the hardware and may be UTF-8.
    size_t cut = DISK_TEXT_MAX;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
  }
  return text;
}

std::string VolumeRowText(const DeviceListVolume& volume) {
  const std::string drive = volume.mountPoint.empty() ? "*" : volume.mountPoint;
  return Utf16ToUtf8(volume.label) + "(" + drive + ", " + GetFileSystemName(volume.fileSystemType) + ")";
}

int32_t DeviceRowIcon(const DeviceRow& row, const std::vector<DeviceListDisk>& disks,
                      const std::vector<DeviceListVolume>& volumes) {
  switch (row.kind) {
    case DeviceRowKind::Disk:
      return DiskIsExternal(disks, row.index) ? 1 : 3;
    case DeviceRowKind::StandAloneVolume:
      return 1;
    case DeviceRowKind::Volume:
      // The row's index must be in range here; a disk number that names no row is allowed and
      // gives 0.
      return DiskIsExternal(disks, volumes[static_cast<size_t>(row.index)].disk) ? 1 : 0;
  }
  return 0;
}

}  // namespace velmora
