#include "storage/dynamic/mirror_volume_device.h"

#include <algorithm>
#include <cstring>

namespace velmora {

CMirrorVolumeDevice::CMirrorVolumeDevice(DynamicVolumeInfo info, std::unique_ptr<IDynamicDevice> first,
                                         std::unique_ptr<IDynamicDevice> second)
    : info_(std::move(info)) {
  plexes_[0] = std::move(first);
  plexes_[1] = std::move(second);
}

void CMirrorVolumeDevice::GetMembers(std::vector<DynamicMember>& out) const {
  for (const auto& plex : plexes_) {
    if (plex) plex->GetMembers(out);
  }
}

bool CMirrorVolumeDevice::ReadFromPlexes(uint8_t* out, int64_t start, int64_t count) {
  for (const auto& plex : plexes_) {
    if (plex && plex->ReadSectors(out, start, count)) return true;
  }
  return false;
}

bool CMirrorVolumeDevice::ReadSectors(void* buffer, int64_t start, int64_t count) {
  if (start < 0 || count < 0) return false;
  const int64_t size = info_.sizeSectors;
  if (count > 0) std::memset(buffer, 0, static_cast<size_t>(count * SECTOR_SIZE));
  if (start > size || count > size) return false;
  count = std::min(count, size - start);
  auto* out = static_cast<uint8_t*>(buffer);
  bool ok = true;
  for (int64_t done = 0; done < count;) {
    const int64_t piece = std::min(MIRROR_READ_PIECE, count - done);
    uint8_t* target = out + done * SECTOR_SIZE;
    if (!ReadFromPlexes(target, start + done, piece)) {
      for (int64_t i = 0; i < piece; ++i) {
        if (!ReadFromPlexes(target + i * SECTOR_SIZE, start + done + i, 1)) {
          std::memset(target + i * SECTOR_SIZE, 0, SECTOR_SIZE);
          ok = false;
        }
      }
    }
    done += piece;
  }
  return ok;
}

}  // namespace velmora
