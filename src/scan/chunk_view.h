// The bytes of the chunk a controller is asked to search. During the full scan the device is
// the read-ahead cache, and the chunk is the cache's oldest block: the view then points into
// that block without copying. Any other device, or a chunk the block does not hold, is read
// into the view's own buffer; sectors that cannot be read come back as zeros.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace velmora {

class IStorageDev;

class ChunkView {
 public:
  // Valid until the next Get, and (when it points into the cache) until the scan moves on
  // to the next chunk. Empty when the range is not a readable size.
  std::span<const uint8_t> Get(IStorageDev* device, uint64_t firstSector, uint64_t sectorCount);

 private:
  std::vector<uint8_t> buffer_;
};

}  // namespace velmora
