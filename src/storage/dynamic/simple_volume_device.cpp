#include "storage/dynamic/simple_volume_device.h"

namespace velmora {

bool CSimpleVolumeDevice::ReadSectors(void* buffer, int64_t start, int64_t count) {
  if (!PrepareRead(buffer, start, count)) return false;
  if (members_.empty() || members_.front().disk == nullptr) return false;
  if (count == 0) return true;
  const DynamicMember& m = members_.front();
  return m.disk->ReadSectors(buffer, m.diskStart + start, count);
}

}  // namespace velmora
