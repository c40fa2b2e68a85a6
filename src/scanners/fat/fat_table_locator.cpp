#include "scanners/fat/fat_table_locator.h"

#include <algorithm>
#include <vector>

#include "scanners/fat/fat_table.h"

namespace velmora {
namespace {

// Room left for a FAT12/16 root directory between the second FAT and the data area: 64
// sectors hold 1024 entries, twice what formatters give a card.
constexpr int64_t kMaxRootSectors = 64;
constexpr int64_t kReadSectors = 2048;
// Signature sectors kept, nearest the data area first; more means a region full of
// look-alikes, where no guess would be trustworthy.
constexpr size_t kMaxSignatureSectors = 256;

bool HasSignatureOf(FileSystemType type, ByteSpan sector) {
  switch (type) {
    case FS_FAT32:
      return HasFAT32Signature(sector);
    case FS_FAT16:
      return HasFAT16Signature(sector);
    case FS_FAT12:
      return HasFAT12Signature(sector);
    default:
      return false;
  }
}

// Sectors in [low, high) that begin like a FAT of `type`, highest first.
std::vector<int64_t> SignatureSectors(IStorageDev* device, FileSystemType type, int64_t low, int64_t high) {
  std::vector<int64_t> found;
  std::vector<uint8_t> buffer(static_cast<size_t>(kReadSectors * SECTOR_SIZE));
  for (int64_t end = high; end > low && found.size() < kMaxSignatureSectors;) {
    const int64_t start = std::max(low, end - kReadSectors);
    if (device->ReadSectors(buffer.data(), start, end - start)) {
      for (int64_t s = end - 1; s >= start && found.size() < kMaxSignatureSectors; --s) {
        const ByteSpan sector(buffer.data() + (s - start) * SECTOR_SIZE, static_cast<size_t>(SECTOR_SIZE));
        if (HasSignatureOf(type, sector)) found.push_back(s);
      }
    }
    end = start;
  }
  return found;
}

}  // namespace

std::optional<LocatedFATs> LocateFATsBeforeData(IStorageDev* device, FileSystemType type,
                                                int64_t firstDataSector, int64_t maxSectorsPerFAT) {
  if (device == nullptr || firstDataSector <= 0 || maxSectorsPerFAT <= 0) return std::nullopt;
  const int64_t rootRoom = type == FS_FAT32 ? 0 : kMaxRootSectors;
  const int64_t low = std::max<int64_t>(0, firstDataSector - 2 * maxSectorsPerFAT - rootRoom);
  const std::vector<int64_t> starts = SignatureSectors(device, type, low, firstDataSector);
  // The second FAT is the one nearest the data area; its partner lies one FAT length before
  // it, and the second ends where the root directory or the data begins.
  for (size_t i = 0; i < starts.size(); ++i) {
    for (size_t j = i + 1; j < starts.size(); ++j) {
      const int64_t length = starts[i] - starts[j];
      const int64_t gap = firstDataSector - (starts[i] + length);
      if (length > maxSectorsPerFAT || gap < 0) break;
      if (gap <= rootRoom) return LocatedFATs{starts[j], static_cast<uint32_t>(length)};
    }
  }
  return std::nullopt;
}

}  // namespace velmora
