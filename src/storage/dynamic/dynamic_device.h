// The device of a dynamic volume: an IStorageDev whose sectors are mapped onto pieces
// ("members") of one or more member disks, as the disk group's LDM database describes them.
// Simple, spanned, striped and RAID-5 volumes keep a member list; a mirror keeps two plexes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storage/devices/storage_dev.h"
#include "storage/tables/file_system_type.h"

namespace velmora {

enum DynamicVolumeType : int32_t {
  DYNAMIC_SIMPLE = 2,
  DYNAMIC_MIRROR = 3,
  DYNAMIC_SPANNED = 4,
  DYNAMIC_STRIPED = 5,
  DYNAMIC_RAID5 = 6,
};

// "SIMPLE", "MIRROR", "SPANNED", "STRIPPED", "RAID5"; any other value "UNKNOWN".
const char* GetDynamicVolumeTypeName(int32_t type);

// Stripe size of striped and RAID-5 volumes when the database gives none: 64 KiB.
inline constexpr int64_t DEFAULT_STRIPE_SECTORS = 128;

// One piece of a volume on one disk.
struct DynamicMember {
  int32_t index = 0;
  std::string diskId;        // the disk's GUID text, up to 64 characters
  int64_t diskStart = 0;     // sectors from the disk's start
  int64_t volumeOffset = 0;  // sectors from the volume's start (spanned volumes)
  int64_t sectorCount = 0;
  IStorageDev* disk = nullptr;  // the listed disk whose PRIVHEAD names diskId; null when none

  bool operator==(const DynamicMember&) const = default;
};

// Ordered by volume offset, then by index.
void SortMembers(std::vector<DynamicMember>& members);

struct DynamicVolumeInfo {
  std::string groupName;   // up to 31 characters
  std::string volumeName;  // up to 127 characters
  int32_t fileSystemType = FS_UNKNOWN;
  int64_t sizeSectors = 0;
  int64_t stripeSectors = DEFAULT_STRIPE_SECTORS;
};

class IDynamicDevice : public IStorageDev {
 public:
  int GetDeviceType() override { return DEV_DYNAMIC_VOLUME; }
  // Same volume type and every member of the one equal to a member of the other.
  virtual bool IsSameVolume(IDynamicDevice& other);
  virtual int32_t GetVolumeType() const = 0;
  virtual int32_t GetFileSystemType() const = 0;
  // Appends the members (a mirror those of both plexes).
  virtual void GetMembers(std::vector<DynamicMember>& out) const = 0;
  virtual const DynamicVolumeInfo& GetInfo() const = 0;
};

// The shared state of the member-list devices.
class CMemberVolumeDevice : public IDynamicDevice {
 public:
  CMemberVolumeDevice(int32_t type, DynamicVolumeInfo info, std::vector<DynamicMember> members);

  int64_t GetSectorCount() override { return info_.sizeSectors; }
  int32_t GetVolumeType() const override { return type_; }
  int32_t GetFileSystemType() const override { return info_.fileSystemType; }
  void GetMembers(std::vector<DynamicMember>& out) const override;
  const DynamicVolumeInfo& GetInfo() const override { return info_; }
  const std::vector<DynamicMember>& Members() const { return members_; }

 protected:
  // Zeroes the buffer and cuts the request to the volume; false when it starts outside it.
  bool PrepareRead(void* buffer, int64_t start, int64_t& count);

  int32_t type_;
  DynamicVolumeInfo info_;
  std::vector<DynamicMember> members_;
};

}  // namespace velmora
