/*
 * Translates window-relative sector requests into the parent's numbering, and hands each call over
 * whole to the redirect device when one is set.
 */
#include "storage/devices/partition_device.h"

#include <cstdint>

#include "storage/devices/byte_reader.h"

namespace velmora {

bool CPartitionDevice::ReadSectors(void* buffer, int64_t start, int64_t count) {
  if (redirectDevice != nullptr) return redirectDevice->ReadSectors(buffer, start, count);
  const auto sector = CheckedAdd(startSector_, start);
  // The start is compared before the subtraction, so sectorCount_ - start stays positive and start
  // + count is never formed. In a window of 100 sectors at 2048, start 90 with count 10 reads from
  // parent sector 2138; count 11 fails.
  if (parent_ == nullptr || start < 0 || count < 0 || start >= sectorCount_ || count > sectorCount_ - start ||
      startSector_ < 0 || !sector) {
    return false;
  }
  return parent_->ReadSectors(buffer, *sector, count);
}

int64_t CPartitionDevice::CountUnreadable(int64_t start, int64_t count) {
  if (redirectDevice != nullptr) return redirectDevice->CountUnreadable(start, count);
  const auto sector = CheckedAdd(startSector_, start);
  if (parent_ == nullptr || start < 0 || count <= 0 || startSector_ < 0 || !sector) return 0;
  return parent_->CountUnreadable(*sector, count);
}

int64_t CPartitionDevice::GetSectorCount() {
  return redirectDevice != nullptr ? redirectDevice->GetSectorCount() : sectorCount_;
}

}  // namespace velmora
