/*
 * Shifts each read by the start sector and passes it to the parent, refusing a negative start or a
 * sum that CheckedAdd rejects.
 */
#include "storage/devices/volume_dev.h"

#include <cstdint>

#include "storage/devices/byte_reader.h"

namespace velmora {

bool CVolumeDev::ReadSectors(void* buffer, int64_t start, int64_t count) {
  const auto sector = CheckedAdd(start, startSector_);
  if (parent_ == nullptr || start < 0 || !sector) return false;
  return parent_->ReadSectors(buffer, *sector, count);
}

int64_t CVolumeDev::GetSectorCount() {
  if (parent_ == nullptr) return 0;
  const int64_t parentCount = parent_->GetSectorCount();
  return parentCount > startSector_ ? parentCount - startSector_ : 0;
}

}  // namespace velmora
