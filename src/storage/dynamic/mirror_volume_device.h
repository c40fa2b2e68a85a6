// A mirrored dynamic volume: two plexes (each a simple, spanned or striped device) that hold
// the same data; either may be missing. The mirror owns its plexes.
#pragma once

#include <memory>

#include "storage/dynamic/dynamic_device.h"

namespace velmora {

class CMirrorVolumeDevice : public IDynamicDevice {
 public:
  CMirrorVolumeDevice(DynamicVolumeInfo info, std::unique_ptr<IDynamicDevice> first,
                      std::unique_ptr<IDynamicDevice> second);

  // In pieces of 63 sectors, each from the first plex that reads it; a piece no plex reads
  // whole is read sector by sector. False when some sector could be read from neither plex
  // (it stays zero).
  bool ReadSectors(void* buffer, int64_t start, int64_t count) override;
  int64_t GetSectorCount() override { return info_.sizeSectors; }
  int32_t GetVolumeType() const override { return DYNAMIC_MIRROR; }
  int32_t GetFileSystemType() const override { return info_.fileSystemType; }
  void GetMembers(std::vector<DynamicMember>& out) const override;
  const DynamicVolumeInfo& GetInfo() const override { return info_; }

  static constexpr int64_t MIRROR_READ_PIECE = 63;

 private:
  bool ReadFromPlexes(uint8_t* out, int64_t start, int64_t count);

  DynamicVolumeInfo info_;
  std::unique_ptr<IDynamicDevice> plexes_[2];
};

}  // namespace velmora
