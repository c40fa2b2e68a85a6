#include "storage/devices/volume_dev.h"

#include <cstdint>

namespace velmora {

bool CVolumeDev::ReadSectors(void* buffer, int64_t start, int64_t count) {
  if (parent_ == nullptr || start < 0 || start > INT64_MAX - startSector_) return false;
  return parent_->ReadSectors(buffer, start + startSector_, count);
}

int64_t CVolumeDev::GetSectorCount() {
  if (parent_ == nullptr) return 0;
  const int64_t parentCount = parent_->GetSectorCount();
  return parentCount > startSector_ ? parentCount - startSector_ : 0;
}

}  // namespace velmora
