// The machine's devices as the selection page lists them: the enumeration's disks and
// volumes, kept alive while the page shows them, described as plain rows, and turned into
// what the scan-and-build flow takes for a chosen row.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/scan_and_build_flow.h"
#include "app/screens/device_rows.h"
#include "storage/devices/source_open.h"
#include "storage/drive_list.h"
#include "storage/tables/partition_record.h"

namespace velmora {

// An image file (or a device named by path) opened as a scan source, with the volumes its
// partition table lists; a bare volume without a table is the one volume at sector 0.
struct ImageSource {
  std::string path;
  OpenedSource source;
  PartitionRecordList records;  // keeps the partition devices alive
  // The records past this many are volumes the lost-partition search found where the table
  // lists nothing (a deleted partition): shown under the image, marked found.
  size_t listedRecords = 0;
  std::vector<VolumeEntry> volumes;
};

// Opens `path` read-only. On failure returns null and sets `message` to the reason.
std::unique_ptr<ImageSource> OpenImageSource(const std::string& path, std::string* message);

class DeviceInventory {
 public:
  // Enumerates the machine's disks (those that cannot be opened for lack of permission are
  // kept with the reason) and their volumes; image files added before stay, after them.
  void Enumerate();
  void Clear();

  // Adds an image file as a disk of its own (file-backed, so it counts as external) with the
  // volumes its partition table lists. Returns its disk index, or -1 with `message` set when
  // it cannot be opened. An image already listed is not added twice.
  int32_t AddImage(const std::string& path, std::string* message);

  const std::vector<DeviceListDisk>& Disks() const { return disks_; }
  const std::vector<DeviceListVolume>& Volumes() const { return volumes_; }

  // The device and volume entries a scan of `row` gets: a volume row scans the volume's own
  // device with its one entry; a disk row scans the disk with every volume listed on it.
  // Nullopt when the row's device could not be opened (no permission).
  std::optional<ScanAndBuildRequest> RequestFor(const DeviceRow& row) const;

 private:
  // What a volume row scans: its own device, and where it lies on its disk.
  struct VolumeSlot {
    IStorageDev* device = nullptr;
    VolumeEntry onDisk;
  };

  void AddImageRows(const ImageSource& image);

  DiskList diskDevices_;
  DriveList entries_;
  std::vector<std::unique_ptr<ImageSource>> images_;
  std::vector<IStorageDev*> diskOfRow_;  // null for a disk that could not be opened
  std::vector<VolumeSlot> volumeOfRow_;
  std::vector<DeviceListDisk> disks_;
  std::vector<DeviceListVolume> volumes_;
};

}  // namespace velmora
