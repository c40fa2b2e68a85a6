/*
 * Turns window reads and the device's sector count into bounded results: a failed read becomes
 * nullopt or ends the line-end test early, and lengths shrink to the sectors that remain.
 */
#include "raw/analysers/walk_reading.h"

#include <algorithm>
#include <limits>

namespace velmora {

std::optional<ByteSpan> WindowSpan(ByteWindowReader& reader, int64_t offset, int32_t count) {
  if (count <= 0 || count > SECTOR_SIZE) return std::nullopt;
  const uint8_t* p = reader.GetBytes(offset, count);
  if (p == nullptr) return std::nullopt;
  return ByteSpan(p, static_cast<size_t>(count));
}

int64_t BytesToDeviceEnd(IStorageDev* device, int64_t fileStartSector) {
  if (device == nullptr || fileStartSector < 0) return 0;
  const int64_t sectors = device->GetSectorCount() - fileStartSector;
  if (sectors <= 0) return 0;
  // Comparing by division avoids overflow in the product below; larger counts saturate.
  if (sectors > std::numeric_limits<int64_t>::max() / SECTOR_SIZE) return std::numeric_limits<int64_t>::max();
  return sectors * SECTOR_SIZE;
}

int64_t CutAtDeviceEnd(int64_t length, IStorageDev* device, int64_t fileStartSector) {
  return std::min(length, BytesToDeviceEnd(device, fileStartSector));
}

int64_t AfterLineEnd(ByteWindowReader& reader, int64_t pos) {
  const uint8_t* first = reader.GetBytes(pos, 1);
  if (first == nullptr) return pos;
  if (*first == '\n') return pos + 1;
  if (*first != '\r') return pos;
  // This read may invalidate `first`, so its byte is tested beforehand. CR at 10 gives 12 if LF
  // follows, else 11, even when byte 11 is unreadable.
  const uint8_t* second = reader.GetBytes(pos + 1, 1);
  return second != nullptr && *second == '\n' ? pos + 2 : pos + 1;
}

}  // namespace velmora
