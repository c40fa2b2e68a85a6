/*
 * Holds what the dynamic volume devices share: type names, member order, the comparison of two
 * volumes and the common start of a read. BuildVolumes sorts the members before it builds a device
 * from them, and PrepareRead settles the range and the buffer a derived device then works with.
 */
#include "storage/dynamic/dynamic_device.h"

#include <algorithm>
#include <cstring>

namespace velmora {

const char* GetDynamicVolumeTypeName(int32_t type) {
  switch (type) {
    case DYNAMIC_SIMPLE:
      return "SIMPLE";
    case DYNAMIC_MIRROR:
      return "MIRROR";
    case DYNAMIC_SPANNED:
      return "SPANNED";
    case DYNAMIC_STRIPED:
      return "STRIPPED";
    case DYNAMIC_RAID5:
      return "RAID5";
    default:
      return "UNKNOWN";
  }
}

void SortMembers(std::vector<DynamicMember>& members) {
  std::stable_sort(members.begin(), members.end(), [](const DynamicMember& a, const DynamicMember& b) {
    return a.volumeOffset != b.volumeOffset ? a.volumeOffset < b.volumeOffset : a.index < b.index;
  });
}

// Member equality covers the disk pointer as well, so a match needs both devices built over the
// same disk objects.
bool IDynamicDevice::IsSameVolume(IDynamicDevice& other) {
  if (GetVolumeType() != other.GetVolumeType()) return false;
  std::vector<DynamicMember> mine;
  std::vector<DynamicMember> theirs;
  GetMembers(mine);
  other.GetMembers(theirs);
  return std::all_of(mine.begin(), mine.end(), [&](const DynamicMember& m) {
    return std::find(theirs.begin(), theirs.end(), m) != theirs.end();
  });
}

CMemberVolumeDevice::CMemberVolumeDevice(int32_t type, DynamicVolumeInfo info,
                                         std::vector<DynamicMember> members)
    : type_(type), info_(std::move(info)), members_(std::move(members)) {}

void CMemberVolumeDevice::GetMembers(std::vector<DynamicMember>& out) const {
  out.insert(out.end(), members_.begin(), members_.end());
}

bool CMemberVolumeDevice::PrepareRead(void* buffer, int64_t start, int64_t& count) {
  if (start < 0 || count < 0) return false;
  const int64_t size = info_.sizeSectors;
  // The full request is zeroed before it is cut, so the part past the volume's end holds zeros: on
  // a 1000-sector volume, 300 sectors from 900 become 100, and the other 200 stay zero.
  if (count > 0 && count <= INT64_MAX / SECTOR_SIZE)
    std::memset(buffer, 0, static_cast<size_t>(count * SECTOR_SIZE));
  if (start > size || count > size) return false;
  count = std::min(count, size - start);
  return true;
}

}  // namespace velmora
