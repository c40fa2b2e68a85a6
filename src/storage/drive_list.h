// The machine's disks and the drive list: one entry per volume the user can choose (each
// partition of each listed disk, each dynamic volume, each floppy drive), with where it is
// mounted in place of a drive letter, its label and file system, the disk pieces it lives on
// and a short text naming the hardware.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/mount_table.h"
#include "storage/devices/disk_dev.h"
#include "storage/tables/file_system_probe.h"
#include "storage/tables/partition_record.h"

namespace velmora {

inline constexpr size_t DRIVE_MEMBER_SLOTS = 32;
inline constexpr size_t DRIVE_LABEL_MAX = 128;
inline constexpr size_t DRIVE_DESCRIPTION_MAX = 1023;
// A partition's text and each member piece of a dynamic volume's text are at most 49 bytes.
inline constexpr size_t DRIVE_DESCRIPTION_PIECE_MAX = 49;
// Volumes and disks above 2 TiB are left out of the lists.
inline constexpr int64_t DRIVE_SIZE_LIMIT_BYTES = int64_t{1} << 41;

struct DriveMemberExtent {
  int64_t startSector = 0;
  int64_t sectorCount = 0;
  CDiskDev* disk = nullptr;
};

struct DriveListEntry {
  std::unique_ptr<IStorageDev> device;
  int32_t dynamicVolume = 0;
  int32_t fileSystemType = FS_UNKNOWN;
  // Where the volume is mounted; "" when it is not (Linux keeps mount points, not letters).
  std::string mountPoint;
  std::u16string label;
  uint8_t floppy = 0;
  std::vector<DriveMemberExtent> members;  // at most DRIVE_MEMBER_SLOTS
  std::string description;
  uint8_t usb = 0;
  // The volume's stable name: /dev/disk/by-uuid/... where it exists, else its /dev path.
  std::string volumePath;
  // The name to open the volume by: its /dev node ("/dev/sdb1"), the disk itself for a file
  // system without a partition table, or "dynamic:GROUP/VOLUME" for a dynamic volume.
  std::string sourceName;
  std::string dynamicTypeName;  // "SIMPLE", "RAID5", ... for dynamic volumes
  // The partition's place among its disk's partition records, from 1 (as `velmora info`
  // numbers them); 0 for dynamic volumes and floppy drives. Names the volume when the kernel
  // made no /dev node for it (sourceName is then "").
  int32_t partitionIndex = 0;
};

using DiskList = std::vector<std::unique_ptr<CDiskDev>>;
using DriveList = std::vector<std::unique_ptr<DriveListEntry>>;

// A whole disk that could not be opened, kept so the lists can say why.
struct UnopenedDisk {
  std::string path;
  int error = 0;
};

// Appends the usable disks of the machine's disk list (indexes 0 to 31): open, removable or
// fixed media, at most 2 TiB. Disks refused for lack of permission go to `unopened`.
void EnumeratePhysicalDisks(DiskList& disks, std::vector<UnopenedDisk>* unopened = nullptr);

// Appends the drive-list entries of the disks: partitions, dynamic volumes, floppy drives,
// unlocked encrypted volumes; then rotates the list so that it starts with the first mounted
// entry. Does nothing for an empty disk list.
void EnumerateVolumes(DiskList& disks, DriveList& entries, const std::vector<FileSystemProbeStep>& steps,
                      const std::vector<platform::MountEntry>& mounts);

// Fills the volume paths of the records of one disk, and their /dev nodes into `sourceNames`,
// from the kernel's partitions of it (matched by start sector). False when the disk has no
// /dev node.
bool AssignVolumePaths(CDiskDev& disk, PartitionRecordList& records, std::vector<std::string>* sourceNames);

// Moves unmounted entries from the front to the end until a mounted one leads (at most once
// round the list).
void RotateToFirstMounted(DriveList& entries);

// The hardware text of a partition of `disk`: "VENDOR PRODUCT BUS" (no bus name for ATA),
// at most 49 bytes.
std::string PartitionDescription(const DiskDescriptorInfo& info);
// One member's piece of a dynamic volume's hardware text: "VENDOR  PRODUCT" or "PRODUCT",
// then " BUS" for SCSI disks; at most 49 bytes.
std::string DynamicMemberDescription(const DiskDescriptorInfo& info);

DriveListEntry* FindEntryByMountPoint(const std::string& mountPoint, const DriveList& entries);

// Whether the volume mounted at `mountPoint` shares storage with `entry`: its own mount point,
// or member extents that overlap on the same disk.
bool IsSameStorage(const DriveListEntry& entry, const std::string& mountPoint, const DriveList& entries);

}  // namespace velmora
