// A simple dynamic volume: one piece of one disk.
#pragma once

#include "storage/dynamic/dynamic_device.h"

namespace velmora {

class CSimpleVolumeDevice : public CMemberVolumeDevice {
 public:
  CSimpleVolumeDevice(DynamicVolumeInfo info, std::vector<DynamicMember> members)
      : CMemberVolumeDevice(DYNAMIC_SIMPLE, std::move(info), std::move(members)) {}

  // Volume sector s is the member's disk sector diskStart + s.
  bool ReadSectors(void* buffer, int64_t start, int64_t count) override;
};

}  // namespace velmora
