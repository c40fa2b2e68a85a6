#include "storage/dynamic/striped_volume_device.h"

#include <algorithm>

namespace velmora {

bool CStripedVolumeDevice::ReadSectors(void* buffer, int64_t start, int64_t count) {
  if (!PrepareRead(buffer, start, count)) return false;
  const int64_t n = static_cast<int64_t>(members_.size());
  const int64_t stripe = info_.stripeSectors;
  if (n == 0 || stripe <= 0) return false;
  auto* out = static_cast<uint8_t*>(buffer);
  bool ok = true;
  for (int64_t done = 0; done < count;) {
    const int64_t s = start + done;
    const int64_t row = s / (stripe * n);
    const DynamicMember& m = members_[static_cast<size_t>((s / stripe) % n)];
    const int64_t offset = s % stripe;
    const int64_t piece = std::min(stripe - offset, count - done);
    if (m.disk != nullptr &&
        !m.disk->ReadSectors(out + done * SECTOR_SIZE, m.diskStart + row * stripe + offset - m.volumeOffset,
                             piece)) {
      ok = false;
    }
    done += piece;
  }
  return ok;
}

}  // namespace velmora
