/*
 * Answers sector reads from one preloaded run in memory, and passes any read not wholly inside it
 * to the inner device.
 */
#include "partsearch/probe_window_dev.h"

#include <algorithm>
#include <cstring>

namespace velmora {

CProbeWindowDev::CProbeWindowDev(IStorageDev* inner) : inner_(inner), sectorCount_(inner->GetSectorCount()) {}

void CProbeWindowDev::Load(int64_t first, int64_t count) {
  // Emptied first, so after a failed read the partly overwritten bytes are never served.
  count_ = 0;
  first = std::max<int64_t>(first, 0);
  if (first >= sectorCount_ || count <= 0) return;
  count = std::min(count, sectorCount_ - first);
  bytes_.resize(static_cast<size_t>(count * SECTOR_SIZE));
  if (!inner_->ReadSectors(bytes_.data(), first, count)) return;
  first_ = first;
  count_ = count;
}

bool CProbeWindowDev::ReadSectors(void* buffer, int64_t start, int64_t count) {
  // Subtracting avoids overflow in start + count: with first_ 100 and count_ 8, 3 sectors fit at
  // 105, not 106.
  if (count_ > 0 && start >= first_ && count >= 0 && count <= count_ && start - first_ <= count_ - count) {
    std::memcpy(buffer, bytes_.data() + (start - first_) * SECTOR_SIZE,
                static_cast<size_t>(count * SECTOR_SIZE));
    return true;
  }
  return inner_->ReadSectors(buffer, start, count);
}

}  // namespace velmora
