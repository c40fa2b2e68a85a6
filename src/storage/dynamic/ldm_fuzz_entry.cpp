/*
 * Drives the parser and the volume builder with one block of bytes, used both as the database and
 * as the contents of the only disk. Volumes that can be built are then read, listed and compared
 * with themselves.
 */
#include "storage/dynamic/ldm_fuzz_entry.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "storage/dynamic/dynamic_volumes.h"

namespace velmora {
namespace {

class ByteViewDev : public IStorageDev {
 public:
  // Bytes after the last full sector are left out. The data is not copied, so it must outlive the
  // device.
  ByteViewDev(const uint8_t* data, size_t size)
      : data_(data), sectors_(static_cast<int64_t>(size) / SECTOR_SIZE) {}
  bool ReadSectors(void* buffer, int64_t start, int64_t count) override {
    if (start < 0 || count < 0 || start > sectors_ || count > sectors_ - start) return false;
    std::memcpy(buffer, data_ + start * SECTOR_SIZE, static_cast<size_t>(count * SECTOR_SIZE));
    return true;
  }
  int64_t GetSectorCount() override { return sectors_; }
  int GetDeviceType() override { return DEV_DISK; }

 private:
  const uint8_t* data_;
  int64_t sectors_;
};

}  // namespace

void FuzzLdmDatabase(const uint8_t* data, size_t size) {
  LdmPrivateHeader header;
  header.groupName = "fuzz";
  const LdmDatabase db = ParseLdmDatabase(header, ByteSpan(data, size));

  ByteViewDev disk(data, size);
  std::vector<IStorageDev*> disks = {&disk};
  // The disk takes the first disk record's GUID, so partitions naming that GUID find a member
  // disk.
  std::vector<std::string> ids = {db.disks.empty() ? std::string() : db.disks.front().guidText};
  CDynamicVolumeReader reader({});
  std::vector<uint8_t> buffer(300 * SECTOR_SIZE);
  for (auto& device : reader.BuildVolumes(db, disks, ids)) {
    const int64_t sectors = device->GetSectorCount();
    // Reading 300 sectors from 127 crosses the default 128-sector stripe boundary. For an empty
    // volume, sectors - 1 is negative, hence the clamp to 0.
    for (const int64_t at : {int64_t{0}, int64_t{127}, int64_t{300}, sectors / 2, sectors - 1}) {
      device->ReadSectors(buffer.data(), std::max<int64_t>(0, at), 300);
    }
    std::vector<DynamicMember> members;
    device->GetMembers(members);
    device->IsSameVolume(*device);
  }
}

}  // namespace velmora
