#include "scan/chunk_view.h"

#include <algorithm>
#include <limits>

#include "storage/devices/storage_dev_cache.h"

namespace velmora {

namespace {

// Larger requests than this are no chunk of the scan; refusing them keeps the buffer sane.
constexpr uint64_t kMaxChunkSectors = 1ULL << 24;

}  // namespace

std::span<const uint8_t> ChunkView::Get(IStorageDev* device, uint64_t firstSector, uint64_t sectorCount) {
  if (device == nullptr || sectorCount == 0 || sectorCount > kMaxChunkSectors ||
      firstSector > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) - sectorCount) {
    return {};
  }
  const auto first = static_cast<int64_t>(firstSector);
  const auto count = static_cast<int64_t>(sectorCount);
  if (auto* cache = dynamic_cast<StorageDevCache*>(device)) {
    const auto direct = cache->GetChunkData(first, count);
    if (!direct.empty()) return direct;
  }
  const size_t bytes = static_cast<size_t>(sectorCount) * static_cast<size_t>(SECTOR_SIZE);
  buffer_.resize(bytes);
  std::fill(buffer_.begin(), buffer_.end(), uint8_t{0});
  device->ReadSectors(buffer_.data(), first, count);  // what could not be read stays zero
  return {buffer_.data(), bytes};
}

}  // namespace velmora
