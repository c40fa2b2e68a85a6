// A spanned dynamic volume: pieces of several disks laid end to end, each at its volume offset.
#pragma once

#include "storage/dynamic/dynamic_device.h"

namespace velmora {

class CSpannedVolumeDevice : public CMemberVolumeDevice {
 public:
  CSpannedVolumeDevice(DynamicVolumeInfo info, std::vector<DynamicMember> members)
      : CMemberVolumeDevice(DYNAMIC_SPANNED, std::move(info), std::move(members)) {}

  // A member without a disk reads as zeros. False when the members end before the request
  // does, or when a member's read fails (the other pieces are still read).
  bool ReadSectors(void* buffer, int64_t start, int64_t count) override;
};

}  // namespace velmora
