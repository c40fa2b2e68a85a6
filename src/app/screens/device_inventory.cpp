/*
 * Builds two parallel pairs of lists: disks_ with diskOfRow_, and volumes_ with volumeOfRow_. The
 * page shows the plain rows, and RequestFor uses a row's index to reach the open device behind it,
 * so a push to one list of a pair needs its push to the other. Disk rows come in the order opened
 * disks, disks that could not be opened, then images. The row slots hold raw pointers to devices
 * kept by diskDevices_, entries_ and images_, so a request for one of the machine's devices must
 * not be used after the next Enumerate or Clear.
 */
#include "app/screens/device_inventory.h"

#include "app/external_disk.h"
#include "app/found_volumes.h"
#include "app/screens/device_open_problem.h"
#include "platform/block_devices.h"
#include "platform/device_handle.h"
#include "platform/mount_table.h"
#include "platform/sysfs_disks.h"
#include "platform/user_rights.h"
#include "scanners/file_system_probes.h"
#include "storage/devices/disk_descriptor_info.h"
#include "storage/tables/partition_table_analyze.h"

namespace velmora {

// Drops the rows and raw pointers before the devices they point to, and the volume entries before
// the disks their members refer to. images_ is kept, so Enumerate can list the opened files again.
void DeviceInventory::Clear() {
  volumes_.clear();
  disks_.clear();
  diskOfRow_.clear();
  volumeOfRow_.clear();
  entries_.clear();
  diskDevices_.clear();
}

void DeviceInventory::Enumerate() {
  Clear();
  std::vector<UnopenedDisk> unopened;
  // Disks come first: the volume enumeration works on the disks just opened, and those that failed
  // go to a separate list with their error.
  EnumeratePhysicalDisks(diskDevices_, &unopened);
  EnumerateVolumes(diskDevices_, entries_, MakeFileSystemProbeSteps(), platform::ReadMountTable());

  // The cards are what `velmora list` calls external: the same rule, the same facts.
  const std::vector<std::string> systemDisks = SystemDiskNames();
  const bool superUser = platform::IsSuperUser();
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
    row.external = IsExternalDisk(ReadDiskFacts(row.path, row.busType, systemDisks));
    disks_.push_back(std::move(row));
    diskOfRow_.push_back(disk.get());
  }
  for (const UnopenedDisk& u : unopened) {
    // "/dev/sdb" is looked up as "sdb"; a path without that prefix is passed whole.
    const std::string name = u.path.rfind("/dev/", 0) == 0 ? u.path.substr(5) : u.path;
    const platform::DeviceDescriptor descriptor = platform::ReadSysfsDescriptor(name);
    DeviceListDisk row;
    row.vendor = descriptor.vendor;
    row.product = descriptor.product.empty() ? u.path : descriptor.product;
    row.busType = descriptor.busType;
    row.path = u.path;
    // Its size needs no right to open it.
    row.sectors = SysfsSectorsOf(u.path);
    row.unreadable = DescribeOpenError(u.error, true, superUser);
    row.problem = DeviceOpenProblemText(u.error, superUser);
    row.rightWouldHelp = DescribeDeviceOpenProblem(u.error, superUser).rightWouldHelp;
    row.external = IsExternalDisk(ReadDiskFacts(u.path, row.busType, systemDisks));
    disks_.push_back(std::move(row));
    // A null keeps the two disk lists in step; RequestFor answers nullopt for such a row.
    diskOfRow_.push_back(nullptr);
  }

  for (const auto& e : entries_) {
    DeviceListVolume volume;
    volume.label = e->label;
    volume.mountPoint = e->mountPoint;
    volume.fileSystemType = e->fileSystemType;
    // A volume without an open device is still listed, with size 0.
    volume.sectors = e->device ? e->device->GetSectorCount() : 0;
    volume.standAlone = e->floppy != 0;
    volume.dynamic = e->dynamicVolume != 0;
    if (volume.dynamic) volume.description = e->description;
    VolumeSlot slot;
    slot.device = e->device.get();
    if (!e->members.empty()) {
      // Comparing pointers finds the disk's row. Only the first member counts, so a volume spread
      // over several disks is tied to the disk of its first part. The null entries of unopened
      // disks are passed over.
      for (size_t d = 0; d < diskOfRow_.size(); ++d) {
        if (diskOfRow_[d] != nullptr && diskOfRow_[d] == e->members.front().disk)
          volume.disk = static_cast<int32_t>(d);
      }
      // The start sector is the one on the disk, as a scan of the whole disk needs it.
      slot.onDisk = {e->fileSystemType, e->members.front().startSector, volume.sectors};
    }
    volumes_.push_back(std::move(volume));
    volumeOfRow_.push_back(slot);
  }
  for (const auto& image : images_) AddImageRows(*image);
}

int32_t DeviceInventory::AddImage(const std::string& path, std::string* message) {
  // The row of an image already listed is found by its device pointer, because Enumerate may have
  // moved it to another index.
  for (size_t i = 0; i < images_.size(); ++i) {
    if (images_[i]->path != path) continue;
    for (size_t d = 0; d < disks_.size(); ++d) {
      if (diskOfRow_[d] == images_[i]->source.device.get()) return static_cast<int32_t>(d);
    }
  }
  auto image = OpenImageSource(path, message);
  if (!image) return -1;
  images_.push_back(std::move(image));
  AddImageRows(*images_.back());
  // AddImageRows adds exactly one disk row, at the end.
  return static_cast<int32_t>(disks_.size()) - 1;
}

void DeviceInventory::AddImageRows(const ImageSource& image) {
  DeviceListDisk row;
  const size_t slash = image.path.find_last_of('/');
  row.product = slash == std::string::npos ? image.path : image.path.substr(slash + 1);
  row.busName = "Image";
  row.busType = platform::BUS_TYPE_FILE_BACKED;
  // Opened by the user: shown in the default view, whatever it lies on.
  row.external = true;
  row.sectors = image.source.sectors;
  row.path = image.path;
  const auto disk = static_cast<int32_t>(disks_.size());
  disks_.push_back(std::move(row));
  diskOfRow_.push_back(image.source.device.get());
  for (size_t r = 0; r < image.records.size(); ++r) {
    const PartitionRecord& record = *image.records[r];
    if (!record.device) continue;
    DeviceListVolume volume;
    volume.label = record.volumeLabel;
    volume.fileSystemType = record.fileSystemType;
    volume.sectors = record.sectorCount;
    volume.disk = disk;
    // With listedRecords 2 and three records, indexes 0 and 1 come from the table and index 2 is
    // marked found.
    volume.found = r >= image.listedRecords;
    volumes_.push_back(std::move(volume));
    volumeOfRow_.push_back(
        {record.device.get(), {record.fileSystemType, record.startSector, record.sectorCount}});
  }
}

std::optional<ScanAndBuildRequest> DeviceInventory::RequestFor(const DeviceRow& row) const {
  ScanAndBuildRequest request;
  if (row.kind == DeviceRowKind::Disk) {
    if (row.index < 0 || static_cast<size_t>(row.index) >= diskOfRow_.size()) return std::nullopt;
    IStorageDev* disk = diskOfRow_[static_cast<size_t>(row.index)];
    if (disk == nullptr) return std::nullopt;
    request.device = disk;
    for (size_t v = 0; v < volumes_.size(); ++v) {
      const DeviceListVolume& volume = volumes_[v];
      // The same volumes the page puts under a disk: dynamic and stand-alone ones are left out. A
      // disk with none gives a request with an empty volume list.
      if (volume.disk != row.index || volume.dynamic || volume.standAlone) continue;
      request.volumes.push_back(volumeOfRow_[v].onDisk);
    }
    return request;
  }
  if (row.index < 0 || static_cast<size_t>(row.index) >= volumes_.size()) return std::nullopt;
  const VolumeSlot& slot = volumeOfRow_[static_cast<size_t>(row.index)];
  if (slot.device == nullptr) return std::nullopt;
  request.device = slot.device;
  // On its own device the volume starts at sector 0.
  request.volumes.push_back({slot.onDisk.fileSystemType, 0, slot.device->GetSectorCount()});
  request.volumeFound = volumes_[static_cast<size_t>(row.index)].found;
  return request;
}

std::unique_ptr<ImageSource> OpenImageSource(const std::string& path, std::string* message) {
  SourceOpenResult opened = OpenSource(path);
  if (!opened.ok) {
    if (message) *message = opened.reason.empty() ? opened.message : opened.reason;
    return nullptr;
  }
  auto image = std::make_unique<ImageSource>();
  image->path = path;
  image->source = std::move(opened.source);
  CPartitionTableAnalyze analyze(MakeFileSystemProbeSteps());
  analyze.AnalyzeDisk(image->source.device.get(), image->records);
  const bool partition = image->source.kind == SourceKind::Partition;
  // Taken before the search below adds its finds, so it marks where the table's own records end.
  image->listedRecords = image->records.size();
  // The volumes of a disk image that its table no longer lists (the quick search reads a few
  // sectors at the places a volume can start).
  if (!partition) SearchAndMerge(image->source, image->records);
  // Stops at the table's records, so volumes found by the search reach the page through records
  // but not this list.
  for (size_t i = 0; i < image->listedRecords; ++i) {
    const auto& r = image->records[i];
    // A partition's own device: its volume is the one that starts at sector 0.
    if (partition && r->startSector != 0) continue;
    image->volumes.push_back({r->fileSystemType, partition ? 0 : r->startSector, r->sectorCount});
  }
  return image;
}

}  // namespace velmora
