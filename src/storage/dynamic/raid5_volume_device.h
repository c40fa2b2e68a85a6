// A RAID-5 dynamic volume of n members: each row holds n - 1 data stripes and one parity
// stripe, the byte-wise XOR of the row's data. The parity sits on member (n - 1) - (row mod n),
// moving one member back per row, and the row's data stripes follow it, wrapping round.
#pragma once

#include "storage/dynamic/dynamic_device.h"

namespace velmora {

class CRaid5VolumeDevice : public CMemberVolumeDevice {
 public:
  CRaid5VolumeDevice(DynamicVolumeInfo info, std::vector<DynamicMember> members)
      : CMemberVolumeDevice(DYNAMIC_RAID5, std::move(info), std::move(members)) {}

  // A stripe whose member has no disk or cannot be read is rebuilt as the XOR of the same
  // stripe piece on every other member; false when that fails too.
  bool ReadSectors(void* buffer, int64_t start, int64_t count) override;

 private:
  bool ReadPiece(const DynamicMember& m, uint8_t* out, int64_t row, int64_t offset, int64_t piece);
};

}  // namespace velmora
