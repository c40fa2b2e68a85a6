// A striped dynamic volume (RAID-0): the volume is cut into stripes that go to the members in
// turn, member 0 first; a row is one stripe on every member.
#pragma once

#include "storage/dynamic/dynamic_device.h"

namespace velmora {

class CStripedVolumeDevice : public CMemberVolumeDevice {
 public:
  CStripedVolumeDevice(DynamicVolumeInfo info, std::vector<DynamicMember> members)
      : CMemberVolumeDevice(DYNAMIC_STRIPED, std::move(info), std::move(members)) {}

  // Volume sector s lies on member (s / stripe) mod n, row s / (stripe * n), at the row's
  // offset s mod stripe. A member without a disk reads as zeros; a failed member read makes
  // the result false (the other pieces are still read).
  bool ReadSectors(void* buffer, int64_t start, int64_t count) override;
};

}  // namespace velmora
