/*
 * Builds the list of disks and the list of volumes found on them. EnumeratePhysicalDisks fills the
 * first; EnumerateVolumes turns the partition records of each disk into entries, adds dynamic
 * volumes and floppies, attaches the mapped volume to unlocked encrypted partitions and rotates a
 * mounted entry to the front. Entries hold raw pointers to the disks in their members, so the
 * disks must outlive any use of those pointers. The caller supplies the mount table, so one call
 * matches its entries against a single snapshot.
 */
#include "storage/drive_list.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "platform/block_devices.h"
#include "platform/sysfs_disks.h"
#include "storage/devices/volume_device.h"
#include "storage/dynamic/dynamic_volumes.h"
#include "storage/tables/partition_table_analyze.h"

namespace velmora {
namespace {

std::string Cut(std::string text, size_t max) {
  if (text.size() > max) text.resize(max);
  return text;
}

// A vendor text that begins with '(' ("(Standard disk drives)") names no vendor.
bool HasVendor(const DiskDescriptorInfo& info) { return info.vendor[0] != '\0' && info.vendor[0] != '('; }

// "/dev/sda1" gives "sda1"; a path outside /dev gives an empty name, which AssignVolumePaths takes
// as a disk the kernel has no partitions for.
std::string SysfsNameOf(const std::string& devPath) {
  return devPath.rfind("/dev/", 0) == 0 ? devPath.substr(5) : std::string();
}

std::string MountPointOfNode(const std::vector<platform::MountEntry>& mounts, const std::string& name) {
  const auto device = platform::SysfsDeviceNumber(name);
  return device ? platform::MountPointOf(mounts, *device, "/dev/" + name) : std::string();
}

// Turns the plain device pointer of a dynamic member back into its disk by comparing addresses;
// null when the disk is not in the list.
CDiskDev* FindDisk(const DiskList& disks, const IStorageDev* device) {
  for (const auto& d : disks) {
    if (d.get() == device) return d.get();
  }
  return nullptr;
}

void AddDynamicVolumes(DiskList& disks, DriveList& entries, const std::vector<FileSystemProbeStep>& steps,
                       const std::vector<platform::MountEntry>& mounts) {
  std::vector<IStorageDev*> members;
  for (auto& d : disks) members.push_back(d.get());
  // Names the device-mapper node of a dynamic volume: group "g" and volume "Volume1" give
  // "ldm_vol_g_Volume1".
  CDynamicVolumeReader reader(steps, [&](const std::string& group, const std::string& volume) {
    return platform::MapperMountPoint(mounts, "ldm_vol_" + group + "_" + volume);
  });
  DynamicVolumeRecordList records;
  reader.ReadDynamicVolumes(members, records);
  for (auto& record : records) {
    // Dividing the limit instead of multiplying the count keeps a huge count from overflowing.
    if (record->device->GetSectorCount() > DRIVE_SIZE_LIMIT_BYTES / SECTOR_SIZE) continue;
    auto entry = std::make_unique<DriveListEntry>();
    entry->dynamicVolume = 1;
    entry->fileSystemType = record->fileSystemType;
    entry->mountPoint = record->mountPoint;
    entry->label = record->volumeLabel.substr(0, DRIVE_LABEL_MAX);
    entry->dynamicTypeName = record->typeName;
    const DynamicVolumeInfo& info = record->device->GetInfo();
    entry->sourceName = "dynamic:" + info.groupName + "/" + info.volumeName;
    entry->volumePath = entry->sourceName;
    std::vector<DynamicMember> dm;
    record->device->GetMembers(dm);
    std::string description;
    for (const DynamicMember& m : dm) {
      CDiskDev* disk = FindDisk(disks, m.disk);
      // A member without a listed disk, or past the last slot, is left out of both the members and
      // the description.
      if (disk == nullptr || entry->members.size() >= DRIVE_MEMBER_SLOTS) continue;
      entry->members.push_back({m.diskStart, m.sectorCount, disk});
      DiskDescriptorInfo descriptor;
      disk->QueryDeviceDescriptor(descriptor);
      description += DynamicMemberDescription(descriptor) + ";";
    }
    // Each piece was added with a separator, so the last one is dropped: "A;B;" becomes "A;B".
    if (description.size() > 2) description.pop_back();
    entry->description = Cut(description, DRIVE_DESCRIPTION_MAX);
    entry->device = std::move(record->device);
    entries.push_back(std::move(entry));
  }
}

// Floppy drives are the fd nodes; the first that cannot be opened ends the search, as the
// second drive is looked at only when the first one exists.
void AddFloppies(DriveList& entries, const std::vector<FileSystemProbeStep>& steps,
                 const std::vector<platform::MountEntry>& mounts) {
  CPartitionTableAnalyze analyze(steps);
  for (const std::string& name : platform::ListFloppyDrives()) {
    auto volume = std::make_unique<CVolumeDevice>("/dev/" + name);
    if (!volume->IsOpen() || volume->GetSectorCount() <= 0) break;
    auto entry = std::make_unique<DriveListEntry>();
    entry->floppy = 1;
    entry->sourceName = entry->volumePath = "/dev/" + name;
    entry->mountPoint = MountPointOfNode(mounts, name);
    FileSystemProbe probe;
    // A floppy whose file system is not recognised still gets an entry, without type and label.
    if (analyze.ProbeFileSystem(probe, volume.get(), 0)) {
      entry->fileSystemType = probe.fileSystemType;
      entry->label = probe.volumeLabel.substr(0, DRIVE_LABEL_MAX);
    }
    entry->device = std::move(volume);
    entries.push_back(std::move(entry));
  }
}

// An unlocked encrypted partition is read through the device-mapper node built on it.
void RedirectUnlockedVolumes(DriveList& entries, const std::vector<FileSystemProbeStep>& steps) {
  CPartitionTableAnalyze analyze(steps);
  for (auto& entry : entries) {
    if (entry->fileSystemType != FS_BITLOCKER || entry->sourceName.empty() || !entry->device ||
        entry->device->GetDeviceType() != DEV_PARTITION) {
      continue;
    }
    // The holder is the mapped device stacked on the partition. Without one the entry keeps its
    // BitLocker type and its direct device.
    const std::string holder = platform::FirstHolder(SysfsNameOf(entry->sourceName));
    if (holder.empty()) continue;
    auto volume = std::make_unique<CVolumeDevice>("/dev/" + holder);
    CVolumeDevice* mapped = volume.get();
    // The cast relies on the DEV_PARTITION check above. The volume is now owned by the partition
    // device, and `mapped` stays valid because moving the unique_ptr does not move the volume.
    static_cast<CPartitionDevice*>(entry->device.get())->redirectDevice = std::move(volume);
    FileSystemProbe probe;
    if (!mapped->IsOpen() || !analyze.ProbeFileSystem(probe, mapped, 0)) continue;
    entry->fileSystemType = probe.fileSystemType;
    entry->label = probe.volumeLabel.substr(0, DRIVE_LABEL_MAX);
    if (probe.fileSystemType == FS_NTFS && probe.sectorsPerCluster > 0) {
      // Integer division rounds down to whole clusters: 1003 sectors at 8 per cluster give 125 * 8
      // = 1000.
      mapped->SetSectorCountOverride(probe.totalSectors / probe.sectorsPerCluster * probe.sectorsPerCluster);
    }
  }
}

}  // namespace

// Every bus but ATA is named after the product. Without a usable vendor, the text starts with the
// product.
std::string PartitionDescription(const DiskDescriptorInfo& info) {
  std::string text;
  const bool ata = info.busType == platform::BUS_TYPE_ATA;
  if (HasVendor(info)) {
    text = std::string(info.vendor) + " " + info.product;
  } else {
    text = info.product;
  }
  if (!ata) text += std::string(" ") + info.busName;
  return Cut(text, DRIVE_DESCRIPTION_PIECE_MAX);
}

// Unlike PartitionDescription, this puts two spaces after the vendor and names the bus only for
// SCSI, so a USB disk shows its bus there but not here.
std::string DynamicMemberDescription(const DiskDescriptorInfo& info) {
  std::string text =
      HasVendor(info) ? std::string(info.vendor) + "  " + info.product : std::string(info.product);
  if (info.busType == platform::BUS_TYPE_SCSI) text += std::string(" ") + info.busName;
  return Cut(text, DRIVE_DESCRIPTION_PIECE_MAX);
}

// A disk is built with its position in the system's name list, not in `disks`. If the second of
// three cannot be opened, the result holds the disks built with 0 and 2.
void EnumeratePhysicalDisks(DiskList& disks, std::vector<UnopenedDisk>* unopened) {
  const std::vector<std::string> names = platform::ListWholeDisks();
  for (int32_t index = 0; index < MAX_PHYSICAL_DRIVES && static_cast<size_t>(index) < names.size(); ++index) {
    auto disk = std::make_unique<CDiskDev>(index);
    if (!disk->IsOpen()) {
      // Only disks refused for lack of rights are reported to the caller; other open errors skip
      // the disk silently.
      if (unopened && (disk->GetOpenError() == EACCES || disk->GetOpenError() == EPERM)) {
        unopened->push_back({"/dev/" + names[static_cast<size_t>(index)], disk->GetOpenError()});
      }
      continue;
    }
    DISK_GEOMETRY geometry{};
    DiskDescriptorInfo descriptor;
    if (!disk->GetGeometry(geometry)) continue;
    disk->QueryDeviceDescriptor(descriptor);
    if (geometry.mediaType != platform::MEDIA_TYPE_REMOVABLE &&
        geometry.mediaType != platform::MEDIA_TYPE_FIXED) {
      continue;
    }
    const int64_t sectors = disk->GetSectorCount();
    // The limit is in bytes, so it is converted to the disk's own sector size; the lower bound of
    // 1 prevents a division by zero.
    if (sectors > DRIVE_SIZE_LIMIT_BYTES / std::max<int64_t>(geometry.bytesPerSector, 1)) continue;
    disks.push_back(std::move(disk));
  }
}

// Pairs records with kernel partitions by start sector. A record without a match keeps its volume
// path and gets an empty source name.
bool AssignVolumePaths(CDiskDev& disk, PartitionRecordList& records, std::vector<std::string>* sourceNames) {
  const std::string diskName = SysfsNameOf(disk.GetPath());
  // Sized before the early return, because EnumerateVolumes ignores the result and reads one name
  // per record.
  if (sourceNames) sourceNames->assign(records.size(), std::string());
  if (diskName.empty()) return false;
  const std::vector<platform::SysfsPartition> kernel = platform::ListKernelPartitions(diskName);
  for (size_t i = 0; i < records.size(); ++i) {
    PartitionRecord& record = *records[i];
    std::string node;
    for (const auto& p : kernel) {
      if (p.startSector == record.startSector) node = p.name;
    }
    // A file system at sector 0 of a disk without a partition table is the disk itself.
    if (node.empty() && record.startSector == 0 && kernel.empty()) node = diskName;
    if (node.empty()) continue;
    const std::string path = "/dev/" + node;
    // The volume path prefers the stable name, while the source name stays the plain /dev node,
    // from which SysfsNameOf can recover the kernel name.
    const std::string stable = platform::StableVolumePath(path);
    const std::string volumePath = stable.empty() ? path : stable;
    record.volumePath.assign(volumePath.begin(), volumePath.end());
    if (sourceNames) (*sourceNames)[i] = path;
  }
  return true;
}

// Rotating keeps the cyclic order: unmounted A, mounted B, then C become B, C, A. With nothing
// mounted, the turn limit stops the loop after a full circle, back in the original order.
void RotateToFirstMounted(DriveList& entries) {
  for (size_t turns = 0; turns < entries.size() && !entries.empty() && entries.front()->mountPoint.empty();
       ++turns) {
    std::rotate(entries.begin(), entries.begin() + 1, entries.end());
  }
}

void EnumerateVolumes(DiskList& disks, DriveList& entries, const std::vector<FileSystemProbeStep>& steps,
                      const std::vector<platform::MountEntry>& mounts) {
  if (disks.empty()) return;
  CPartitionTableAnalyze analyze(steps);
  for (auto& disk : disks) {
    PartitionRecordList records;
    if (analyze.AnalyzeDisk(disk.get(), records) == 0) continue;
    std::vector<std::string> sourceNames;
    AssignVolumePaths(*disk, records, &sourceNames);
    DiskDescriptorInfo descriptor;
    disk->QueryDeviceDescriptor(descriptor);
    for (size_t i = 0; i < records.size(); ++i) {
      PartitionRecord& record = *records[i];
      auto entry = std::make_unique<DriveListEntry>();
      entry->fileSystemType = record.fileSystemType;
      entry->label = record.volumeLabel.substr(0, DRIVE_LABEL_MAX);
      entry->volumePath.assign(record.volumePath.begin(), record.volumePath.end());
      entry->sourceName = sourceNames[i];
      // Counts from 1 and starts again on each disk.
      entry->partitionIndex = static_cast<int32_t>(i + 1);
      if (!entry->sourceName.empty())
        entry->mountPoint = MountPointOfNode(mounts, SysfsNameOf(entry->sourceName));
      entry->usb = descriptor.busType == platform::BUS_TYPE_USB ? 1 : 0;
      entry->description = PartitionDescription(descriptor);
      // The record gives up its device here, so the sector count below is taken from the local
      // pointer, or from the record when there was no device.
      std::unique_ptr<CPartitionDevice> device = record.ReleaseDevice();
      entry->members.push_back(
          {record.startSector, device ? device->GetSectorCount() : record.sectorCount, disk.get()});
      entry->device = std::move(device);
      entries.push_back(std::move(entry));
    }
  }
  AddDynamicVolumes(disks, entries, steps, mounts);
  AddFloppies(entries, steps, mounts);
  RedirectUnlockedVolumes(entries, steps);
  // Comes last, since dynamic volumes and floppies can be mounted too and must be in the list
  // before the front is chosen.
  RotateToFirstMounted(entries);
}

DriveListEntry* FindEntryByMountPoint(const std::string& mountPoint, const DriveList& entries) {
  // An empty name would otherwise match the first entry that is not mounted.
  if (mountPoint.empty()) return nullptr;
  for (const auto& e : entries) {
    if (e->mountPoint == mountPoint) return e.get();
  }
  return nullptr;
}

// Tells whether a mount point lies on the storage of `entry`. A mounted entry is decided by its
// mount point alone; an unmounted one by whether its members share sectors with those of the entry
// mounted there. An unknown mount point gives false.
bool IsSameStorage(const DriveListEntry& entry, const std::string& mountPoint, const DriveList& entries) {
  if (!entry.mountPoint.empty()) return entry.mountPoint == mountPoint;
  const DriveListEntry* other = FindEntryByMountPoint(mountPoint, entries);
  if (other == nullptr) return false;
  for (const auto& a : entry.members) {
    for (const auto& b : other->members) {
      // Sector numbers can be compared only within one disk, so pairs on different drives are
      // passed over.
      if (a.disk == nullptr || b.disk == nullptr || a.disk->GetDriveIndex() != b.disk->GetDriveIndex())
        continue;
      // The ranges exclude their ends: 1000 sectors from 2048 end at 3048, so a member starting at
      // 3048 does not overlap, but one starting at 3047 does.
      if (a.startSector < b.startSector + b.sectorCount && b.startSector < a.startSector + a.sectorCount)
        return true;
    }
  }
  return false;
}

}  // namespace velmora
