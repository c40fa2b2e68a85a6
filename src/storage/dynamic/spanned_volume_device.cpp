#include "storage/dynamic/spanned_volume_device.h"

#include <algorithm>

#include "storage/devices/byte_reader.h"

namespace velmora {

bool CSpannedVolumeDevice::ReadSectors(void* buffer, int64_t start, int64_t count) {
  if (!PrepareRead(buffer, start, count)) return false;
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t position = start;
  const int64_t end = start + count;
  bool ok = true;
  for (const DynamicMember& m : members_) {
    if (position >= end) break;
    const auto memberPast = CheckedAdd(m.volumeOffset, m.sectorCount);
    if (m.volumeOffset < 0 || m.sectorCount <= 0 || !memberPast) continue;
    const int64_t memberEnd = *memberPast;
    if (position < m.volumeOffset || position >= memberEnd) continue;
    const int64_t piece = std::min(end - position, memberEnd - position);
    if (m.disk != nullptr && !m.disk->ReadSectors(out + (position - start) * SECTOR_SIZE,
                                                  m.diskStart + (position - m.volumeOffset), piece)) {
      ok = false;
    }
    position += piece;
  }
  return ok && position >= end;
}

}  // namespace velmora
