#include "raw/readers/range_reader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace velmora {

namespace {

constexpr size_t SCRATCH_BYTES = 1 << 20;

}  // namespace

int32_t RangeReader::ReadRange(uint8_t* destination, int64_t offset, int32_t count) {
  if (device == nullptr || destination == nullptr || offset < 0 || count <= 0 || fileStartSector < 0)
    return 0;
  const int64_t deviceSectors = device->GetSectorCount();
  if (fileStartSector >= deviceSectors) return 0;
  const int64_t first = offset / SECTOR_SIZE;
  const int64_t last = (offset + count + SECTOR_SIZE - 1) / SECTOR_SIZE;  // offset < 2^63 - 2^31
  const int64_t available = deviceSectors - fileStartSector;
  if (first >= available) return 0;
  const int64_t sectors = std::min(last, available) - first;
  const int64_t inFirst = offset % SECTOR_SIZE;
  const int64_t bytes = std::min<int64_t>(count, sectors * SECTOR_SIZE - inFirst);
  if (bytes <= 0) return 0;
  // Whole sectors are read into a scratch buffer: the thread's own for ranges up to
  // SCRATCH_BYTES, kept from call to call (a fresh zeroed buffer for each of the many small
  // ranges cost more than the reading), and a buffer of their own for larger ones.
  const auto wanted = static_cast<size_t>(sectors * SECTOR_SIZE);
  thread_local std::vector<uint8_t> scratch;
  std::vector<uint8_t> large;
  std::vector<uint8_t>& buffer = wanted <= SCRATCH_BYTES ? scratch : large;
  if (buffer.size() < wanted) buffer.resize(wanted);
  if (!device->ReadSectors(buffer.data(), fileStartSector + first, sectors)) return 0;
  std::memcpy(destination, buffer.data() + inFirst, static_cast<size_t>(bytes));
  return static_cast<int32_t>(bytes);
}

}  // namespace velmora
