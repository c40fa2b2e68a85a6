/*
 * Turns parsed LDM databases into volume devices and the records that list them.
 * ReadDynamicVolumes reads the databases of the disks first, then hands each one to BuildVolumes,
 * which follows the ids from volume to component to partition to disk and ends with sorted member
 * lists. The shape of those lists and the member disks present decide which device class is made,
 * or that the volume is dropped with a note. Devices keep plain pointers to the disks, and the
 * probe steps supply file system types, labels and, when members are missing, sizes.
 */
#include "storage/dynamic/dynamic_volumes.h"

#include <algorithm>
#include <optional>

#include "log/log.h"
#include "storage/devices/byte_reader.h"
#include "storage/dynamic/mirror_volume_device.h"
#include "storage/dynamic/raid5_volume_device.h"
#include "storage/dynamic/simple_volume_device.h"
#include "storage/dynamic/spanned_volume_device.h"
#include "storage/dynamic/striped_volume_device.h"

namespace velmora {
namespace {

bool IsFatOrNtfs(int32_t type) {
  return type == FS_FAT12 || type == FS_FAT16 || type == FS_FAT32 || type == FS_NTFS;
}

std::u16string BoundedLabel(const std::u16string& label) { return label.substr(0, DYNAMIC_LABEL_MAX); }

const LdmDiskRecord* FindDisk(const LdmDatabase& db, int64_t id) {
  for (const auto& d : db.disks) {
    if (d.id == id) return &d;
  }
  return nullptr;
}

}  // namespace

CDynamicVolumeReader::CDynamicVolumeReader(std::vector<FileSystemProbeStep> steps, DynamicMountLookup mounts)
    : steps_(std::move(steps)), mounts_(std::move(mounts)) {}

void CDynamicVolumeReader::Note(const std::string& line) {
  LogA(2, "Dynamic disks: %s", line.c_str());
  notes_.push_back(line);
}

// The first step that recognises something wins, so the order of steps_ matters. Steps without a
// function are skipped, and `probe` is left untouched when nothing matches.
bool CDynamicVolumeReader::Probe(IStorageDev& device, int64_t start, FileSystemProbe& probe) {
  for (const FileSystemProbeStep& step : steps_) {
    FileSystemProbe found;
    if (step.probe && step.probe(device, start, found)) {
      probe = std::move(found);
      return true;
    }
  }
  return false;
}

// Each volume is judged by itself: a defect adds a note and drops that volume, and the loop goes
// on with the next. The inner loops can only break, so `valid` carries their verdict outward.
std::vector<std::unique_ptr<IDynamicDevice>> CDynamicVolumeReader::BuildVolumes(
    const LdmDatabase& db, const std::vector<IStorageDev*>& disks, const std::vector<std::string>& diskIds) {
  std::vector<std::unique_ptr<IDynamicDevice>> built;
  const std::string& group = db.header.groupName;
  for (const std::string& note : db.notes) Note("group " + group + ": " + note);

  for (const LdmVolumeRecord& volume : db.volumes) {
    const std::string where = "group " + group + " volume " + volume.name + ": ";
    if (volume.volumeType != LDM_VOLUME_GENERIC && volume.volumeType != LDM_VOLUME_RAID5) {
      Note(where + "volume type " + std::to_string(volume.volumeType) + " is not known; left out");
      continue;
    }
    std::vector<const LdmComponentRecord*> components;
    for (const auto& c : db.components) {
      if (c.parentVolumeId == volume.id) components.push_back(&c);
    }
    if (components.empty()) {
      Note(where + "no component; left out");
      continue;
    }

    // Each component's partitions become one member list.
    bool valid = true;
    // lists[i] belongs to components[i]: a component either adds its list or makes the whole
    // volume invalid. The device choice below relies on this pairing and on no list being empty.
    std::vector<std::vector<DynamicMember>> lists;
    for (const LdmComponentRecord* c : components) {
      std::vector<DynamicMember> members;
      if (c->componentType < LDM_COMPONENT_STRIPED || c->componentType > LDM_COMPONENT_RAID) {
        Note(where + "component " + c->name + " has type " + std::to_string(c->componentType) + "; left out");
        valid = false;
        break;
      }
      for (const auto& p : db.partitions) {
        if (p.parentComponentId != c->id) continue;
        const LdmDiskRecord* diskRecord = FindDisk(db, p.diskId);
        if (diskRecord == nullptr) {
          Note(where + "partition " + p.name + " names disk " + std::to_string(p.diskId) +
               ", which the database does not list; left out");
          valid = false;
          break;
        }
        // A partition's start counts from the logical disk's start, so the two are added to get a
        // sector of the whole disk: 1985 with a logical start of 63 gives 2048. The checked
        // addition here is what allows the plain one below.
        if (p.start < 0 || p.size <= 0 || p.volumeOffset < 0 ||
            !CheckedAdd(p.start, db.header.logicalDiskStart)) {
          Note(where + "partition " + p.name + " has an impossible place or size; left out");
          valid = false;
          break;
        }
        DynamicMember m;
        m.index = static_cast<int32_t>(std::clamp<int64_t>(p.index, INT32_MIN, INT32_MAX));
        m.diskId = diskRecord->guidText.substr(0, 64);
        m.diskStart = p.start + db.header.logicalDiskStart;
        m.volumeOffset = p.volumeOffset;
        m.sectorCount = p.size;
        // The first disk with the same id is taken. Empty ids are passed over, or a blank GUID in
        // the database would match a disk that has no PRIVHEAD. Without a match m.disk stays null,
        // which is how a missing member is marked from here on.
        for (size_t i = 0; i < disks.size() && i < diskIds.size(); ++i) {
          if (!diskIds[i].empty() && diskIds[i] == m.diskId) {
            m.disk = disks[i];
            break;
          }
        }
        members.push_back(std::move(m));
      }
      if (!valid) break;
      if (members.empty()) {
        Note(where + "component " + c->name + " has no partition; left out");
        valid = false;
        break;
      }
      // Striping and parity place data by the member's column, so every column must be there.
      if (c->partitionCount >= 0 && static_cast<size_t>(c->partitionCount) != members.size()) {
        Note(where + "component " + c->name + " lists " + std::to_string(c->partitionCount) +
             " partitions but " + std::to_string(members.size()) + " were found; left out");
        valid = false;
        break;
      }
      SortMembers(members);
      lists.push_back(std::move(members));
    }
    if (!valid) continue;

    DynamicVolumeInfo info;
    info.groupName = group.substr(0, 31);
    info.volumeName = volume.name;
    info.fileSystemType = MBRTypeToFileSystem(volume.partitionType);
    // Only the first component that has a stripe size is looked at. A size of zero or less keeps
    // the default of 128 sectors; one above 16777216 drops the volume.
    for (const LdmComponentRecord* c : components) {
      if (!c->hasStripe) continue;
      if (c->stripeSize <= 0) {
        Note(where + "stripe size " + std::to_string(c->stripeSize) + "; 128 sectors assumed");
      } else if (c->stripeSize > (int64_t{1} << 24)) {
        Note(where + "stripe size " + std::to_string(c->stripeSize) + " is not believable; left out");
        valid = false;
      } else {
        info.stripeSectors = c->stripeSize;
      }
      break;
    }
    if (!valid) continue;

    // The volume's first sector lies at the first member's start (also for striped and
    // RAID-5 volumes, whose first data stripe is on member 0).
    const DynamicMember& first = lists.front().front();
    if (first.disk != nullptr) {
      FileSystemProbe probe;
      // Only a FAT or NTFS result replaces the type derived from the partition type; any other
      // leaves it as it is.
      if (Probe(*first.disk, first.diskStart, probe) && IsFatOrNtfs(probe.fileSystemType)) {
        info.fileSystemType = probe.fileSystemType;
      }
    }

    // The members' sizes are added up only if each has a listed disk at least as long as its
    // piece. RAID-5 gives one member's share to parity: three members of 1000 sectors make 3000 /
    // 3 * 2 = 2000. The division needs a non-empty list, which the checks above ensure.
    auto sizeOf = [&](int32_t type, const std::vector<DynamicMember>& members) -> int64_t {
      int64_t sum = 0;
      bool whole = true;
      for (const auto& m : members) {
        const auto next = CheckedAdd(sum, m.sectorCount);
        if (m.disk == nullptr || m.disk->GetSectorCount() < m.sectorCount || !next) {
          whole = false;
          break;
        }
        sum = *next;
      }
      if (whole) {
        const auto n = static_cast<int64_t>(members.size());
        return type == DYNAMIC_RAID5 ? sum / n * (n - 1) : sum;
      }
      // A member is missing: the file system tells its own size.
      FileSystemProbe probe;
      if (first.disk != nullptr && Probe(*first.disk, first.diskStart, probe) && probe.totalSectors > 0) {
        // NTFS does not count the volume's last sector, which holds the backup boot sector, so a
        // count of 2047 means 2048 sectors.
        return probe.fileSystemType == FS_NTFS ? probe.totalSectors + 1 : probe.totalSectors;
      }
      return volume.size > 0 ? volume.size : 0;
    };

    // `members` is taken by value because the device takes it over, while `first` still refers
    // into lists.front() and sizeOf reads it later. Each size is worked out before the move that
    // empties the list.
    auto build = [&](const LdmComponentRecord& c, std::vector<DynamicMember> members,
                     bool raid5Volume) -> std::unique_ptr<IDynamicDevice> {
      const auto present = static_cast<size_t>(std::count_if(
          members.begin(), members.end(), [](const DynamicMember& m) { return m.disk != nullptr; }));
      DynamicVolumeInfo plexInfo = info;
      if (raid5Volume || c.componentType == LDM_COMPONENT_RAID) {
        // Parity can replace one member and no more: of four members, three present pass (3 + 1 is
        // not below 4), two are refused.
        if (members.size() < 2 || present + 1 < members.size()) {
          Note(where + std::to_string(members.size() - present) + " of " + std::to_string(members.size()) +
               " RAID-5 members missing; left out");
          return nullptr;
        }
        if (present < members.size()) Note(where + "one RAID-5 member missing; rebuilt from parity");
        plexInfo.sizeSectors = sizeOf(DYNAMIC_RAID5, members);
        return std::make_unique<CRaid5VolumeDevice>(plexInfo, std::move(members));
      }
      if (present == 0) {
        Note(where + "no member disk is listed; left out");
        return nullptr;
      }
      if (c.componentType == LDM_COMPONENT_STRIPED) {
        if (present < members.size()) Note(where + "striped member missing; its stripes read as zeros");
        plexInfo.sizeSectors = sizeOf(DYNAMIC_STRIPED, members);
        return std::make_unique<CStripedVolumeDevice>(plexInfo, std::move(members));
      }
      // Components that are neither striped nor RAID arrive here, and the number of members alone
      // decides between spanned and simple.
      if (members.size() > 1) {
        if (present < members.size()) Note(where + "spanned member missing; its sectors read as zeros");
        plexInfo.sizeSectors = sizeOf(DYNAMIC_SPANNED, members);
        return std::make_unique<CSpannedVolumeDevice>(plexInfo, std::move(members));
      }
      plexInfo.sizeSectors = sizeOf(DYNAMIC_SIMPLE, members);
      return std::make_unique<CSimpleVolumeDevice>(plexInfo, std::move(members));
    };

    std::unique_ptr<IDynamicDevice> device;
    if (volume.volumeType == LDM_VOLUME_RAID5) {
      device = build(*components.front(), lists.front(), true);
    } else if (components.size() > 1) {
      // The first two components become the plexes. One that could not be built is passed to the
      // mirror as null; the volume is dropped only when both failed.
      std::unique_ptr<IDynamicDevice> plexes[2];
      for (size_t i = 0; i < 2; ++i) plexes[i] = build(*components[i], lists[i], false);
      if (!plexes[0] && !plexes[1]) continue;
      if (!plexes[0] || !plexes[1]) Note(where + "one mirror plex missing; read from the other");
      // Both plexes hold the whole volume: its size is one plex's, not their sum.
      info.sizeSectors = plexes[0] ? plexes[0]->GetSectorCount() : plexes[1]->GetSectorCount();
      device = std::make_unique<CMirrorVolumeDevice>(info, std::move(plexes[0]), std::move(plexes[1]));
    } else {
      device = build(*components.front(), lists.front(), false);
    }
    if (device) built.push_back(std::move(device));
  }
  return built;
}

void CDynamicVolumeReader::ReadDynamicVolumes(const std::vector<IStorageDev*>& disks,
                                              DynamicVolumeRecordList& records) {
  // Both vectors run parallel to `disks`. They are filled completely before the first volume is
  // built, because a volume found on one disk may have members on a later one.
  std::vector<std::string> diskIds(disks.size());
  std::vector<std::optional<LdmDatabase>> databases(disks.size());
  for (size_t i = 0; i < disks.size(); ++i) {
    if (disks[i] == nullptr) continue;
    databases[i] = ReadLdmDatabase(*disks[i]);
    if (databases[i]) diskIds[i] = databases[i]->header.diskId;
  }
  for (size_t i = 0; i < disks.size(); ++i) {
    if (!databases[i]) continue;
    for (auto& device : BuildVolumes(*databases[i], disks, diskIds)) {
      // The record already listed stays and the newly built device is discarded, so the first disk
      // that yields a volume decides its place in the list.
      const bool known = std::any_of(records.begin(), records.end(), [&](const auto& r) {
        return r->device.get() == device.get() || (r->device && r->device->IsSameVolume(*device));
      });
      if (known) continue;
      auto record = std::make_unique<DynamicVolumeRecord>();
      record->sizeSectors = device->GetSectorCount();
      record->typeName = GetDynamicVolumeTypeName(device->GetVolumeType());
      record->fileSystemType = device->GetFileSystemType();
      FileSystemProbe probe;
      // This probe reads through the assembled volume from its sector 0, not from a member disk.
      // Any recognised type is accepted here, whereas BuildVolumes takes over only FAT and NTFS.
      if (Probe(*device, 0, probe)) {
        record->fileSystemType = probe.fileSystemType;
        record->volumeLabel = BoundedLabel(probe.volumeLabel);
      }
      if (mounts_) record->mountPoint = mounts_(device->GetInfo().groupName, device->GetInfo().volumeName);
      // The device is moved last, since the size, type, probe and mount lookup above still use it.
      record->device = std::move(device);
      records.push_back(std::move(record));
    }
  }
}

}  // namespace velmora
