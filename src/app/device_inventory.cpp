/*
 * Builds the rows of the device list from the disks and volumes found on the system, and turns a
 * chosen row back into a scan request. Enumerate fills parallel vectors, so a row's index is what
 * leads back to the device behind it. Requests carry raw pointers to devices the inventory owns,
 * so they must not be used after the next Enumerate or Clear. OpenImageSource stands apart: it
 * opens one source by path and finds the volumes in it.
 */
#include "app/device_inventory.h"

#include "platform/block_devices.h"
#include "platform/mount_table.h"
#include "platform/sysfs_disks.h"
#include "scanners/file_system_probes.h"
#include "storage/disk_descriptor_info.h"
#include "storage/partition_table_analyze.h"

namespace velmora {

void DeviceInventory::Clear() {
  volumes_.clear();
  disks_.clear();
  diskOfRow_.clear();
  // Entries go before the disks, since their members point at the disk objects released next.
  entries_.clear();
  diskDevices_.clear();
}

void DeviceInventory::Enumerate() {
  Clear();
  std::vector<UnopenedDisk> unopened;
  EnumeratePhysicalDisks(diskDevices_, &unopened);
  EnumerateVolumes(diskDevices_, entries_, MakeFileSystemProbeSteps(), platform::ReadMountTable());

  for (auto& disk : diskDevices_) {
    DiskDescriptorInfo info;
    disk->QueryDeviceDescriptor(info);
    DeviceListDisk row;
    row.vendor = info.vendor;
    row.product = info.product;
    row.busName = info.busName;
    row.busType = info.busType;
    row.sectors = disk->GetSectorCount();
    row.path = disk->GetPath();
    disks_.push_back(std::move(row));
    diskOfRow_.push_back(disk.get());
  }
  for (const UnopenedDisk& u : unopened) {
    // A disk that would not open still gets a row, described from sysfs, which is asked by bare
    // name: "/dev/sdb" becomes "sdb".
    const std::string name = u.path.rfind("/dev/", 0) == 0 ? u.path.substr(5) : u.path;
    const platform::DeviceDescriptor descriptor = platform::ReadSysfsDescriptor(name);
    DeviceListDisk row;
    row.vendor = descriptor.vendor;
    row.product = descriptor.product.empty() ? u.path : descriptor.product;
    row.busType = descriptor.busType;
    row.path = u.path;
    row.unreadable = DescribeOpenError(u.error, true);
    disks_.push_back(std::move(row));
    // The null keeps this vector parallel to disks_; RequestFor refuses such a row.
    diskOfRow_.push_back(nullptr);
  }

  for (const auto& e : entries_) {
    DeviceListVolume volume;
    volume.label = e->label;
    volume.mountPoint = e->mountPoint;
    volume.fileSystemType = e->fileSystemType;
    volume.sectors = e->device ? e->device->GetSectorCount() : 0;
    volume.standAlone = e->floppy != 0;
    volume.dynamic = e->dynamicVolume != 0;
    if (volume.dynamic) volume.description = e->description;
    if (!e->members.empty()) {
      for (size_t d = 0; d < diskOfRow_.size(); ++d) {
        // The first member alone ties a volume to a disk row; without a match the default index
        // stays.
        if (diskOfRow_[d] != nullptr && diskOfRow_[d] == e->members.front().disk) volume.disk = static_cast<int32_t>(d);
      }
    }
    volumes_.push_back(std::move(volume));
  }
}

std::optional<ScanAndBuildRequest> DeviceInventory::RequestFor(const DeviceRow& row) const {
  ScanAndBuildRequest request;
  if (row.kind == DeviceRowKind::Disk) {
    if (row.index < 0 || static_cast<size_t>(row.index) >= diskOfRow_.size()) return std::nullopt;
    CDiskDev* disk = diskOfRow_[static_cast<size_t>(row.index)];
    if (disk == nullptr) return std::nullopt;
    request.device = disk;
    for (const auto& e : entries_) {
      // Dynamic volumes and floppies are left out of a disk's request; they are requested through
      // their own volume rows.
      if (e->dynamicVolume || e->floppy || e->members.empty() || e->members.front().disk != disk) continue;
      const int64_t sectors = e->device ? e->device->GetSectorCount() : e->members.front().sectorCount;
      request.volumes.push_back({e->fileSystemType, e->members.front().startSector, sectors});
    }
    return request;
  }
  if (row.index < 0 || static_cast<size_t>(row.index) >= entries_.size()) return std::nullopt;
  const DriveListEntry& e = *entries_[static_cast<size_t>(row.index)];
  if (!e.device) return std::nullopt;
  request.device = e.device.get();
  // The device here is the volume itself, so it starts at sector 0, wherever it lies on its disk.
  request.volumes.push_back({e.fileSystemType, 0, e.device->GetSectorCount()});
  return request;
}

std::unique_ptr<ImageSource> OpenImageSource(const std::string& path, std::string* message) {
  SourceOpenResult opened = OpenSource(path);
  if (!opened.ok) {
    // The reason is preferred; the message stands in when the reason is empty.
    if (message) *message = opened.reason.empty() ? opened.message : opened.reason;
    return nullptr;
  }
  auto image = std::make_unique<ImageSource>();
  image->source = std::move(opened.source);
  CPartitionTableAnalyze analyze(MakeFileSystemProbeSteps());
  analyze.AnalyzeDisk(image->source.device.get(), image->records);
  const bool partition = image->source.kind == SourceKind::Partition;
  for (const auto& r : image->records) {
    // A partition's own device: its volume is the one that starts at sector 0.
    if (partition && r->startSector != 0) continue;
    image->volumes.push_back({r->fileSystemType, partition ? 0 : r->startSector, r->sectorCount});
  }
  return image;
}

}  // namespace velmora
