#include "filetree/recover/copy_extents.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace velmora {

namespace {

constexpr int64_t kNowhere = -1;

// Bytes of `clusters` clusters, saturating instead of overflowing.
uint64_t RunBytes(int64_t clusters, int32_t sectorsPerCluster) {
  uint64_t bytes = 0;
  const uint64_t clusterBytes = static_cast<uint64_t>(sectorsPerCluster) * SECTOR_SIZE;
  if (__builtin_mul_overflow(static_cast<uint64_t>(clusters), clusterBytes, &bytes)) {
    return std::numeric_limits<uint64_t>::max();
  }
  return bytes;
}

RecoverResult CopyStoredRun(RecoveryContext* context, IOutputSink* sink, std::vector<uint8_t>& buffer,
                            const DataRun& run, uint64_t* missing) {
  int64_t sector = ClusterToSector(*context, run.startCluster);
  uint64_t sectorsLeft = RunBytes(run.clusterCount, context->sectorsPerCluster) / SECTOR_SIZE;
  while (sectorsLeft > 0 && *missing > 0) {
    const uint64_t neededSectors = (*missing + SECTOR_SIZE - 1) / SECTOR_SIZE;
    const int64_t count = static_cast<int64_t>(
        std::min({static_cast<uint64_t>(RECOVER_SECTORS_PER_READ), sectorsLeft, neededSectors}));
    if (sector != kNowhere && sector > std::numeric_limits<int64_t>::max() - count) {
      sector = kNowhere;
    }
    ReadFileSectors(context, buffer.data(), sector, count);
    const uint64_t bytes = std::min(static_cast<uint64_t>(count) * SECTOR_SIZE, *missing);
    const RecoverResult result = WritePiece(context, sink, buffer.data(), static_cast<size_t>(bytes));
    if (result != RECOVER_OK) {
      return result;
    }
    *missing -= bytes;
    sectorsLeft -= static_cast<uint64_t>(count);
    if (sector != kNowhere) {
      sector += count;
    }
  }
  return RECOVER_OK;
}

}  // namespace

bool ReadSectorsOrZeros(IStorageDev* device, uint8_t* buffer, int64_t start, int64_t count) {
  const size_t bytes = static_cast<size_t>(count) * SECTOR_SIZE;
  std::memset(buffer, 0, bytes);
  if (start < 0 || device == nullptr) {
    return false;
  }
  // Sectors past the device's end (a carved file's last sector in the image's trailing
  // partial sector) are no read error: they simply are not there.
  count = std::min(count, std::max<int64_t>(0, device->GetSectorCount() - start));
  if (count == 0) {
    return true;
  }
  if (device->ReadSectors(buffer, start, count)) {
    return device->CountUnreadable(start, count) == 0;
  }
  std::memset(buffer, 0, bytes);
  if (count == 1) {
    return false;
  }
  bool whole = true;
  for (int64_t i = 0; i < count; ++i) {
    uint8_t* sector = buffer + i * SECTOR_SIZE;
    if (!device->ReadSectors(sector, start + i, 1)) {
      std::memset(sector, 0, SECTOR_SIZE);
      whole = false;
    }
  }
  return whole && device->CountUnreadable(start, count) == 0;
}

void ReadFileSectors(RecoveryContext* context, uint8_t* buffer, int64_t start, int64_t count) {
  if (!ReadSectorsOrZeros(context->device, buffer, start, count)) {
    context->fileDamaged = true;
  }
}

int64_t ClusterToSector(const RecoveryContext& context, int64_t cluster) {
  if (cluster < 0 || context.sectorsPerCluster <= 0 ||
      context.volumeStartSector > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    return kNowhere;
  }
  int64_t offset = 0;
  int64_t sector = 0;
  if (__builtin_mul_overflow(cluster, static_cast<int64_t>(context.sectorsPerCluster), &offset) ||
      __builtin_add_overflow(static_cast<int64_t>(context.volumeStartSector), offset, &sector)) {
    return kNowhere;
  }
  return sector;
}

RecoverResult WritePiece(RecoveryContext* context, IOutputSink* sink, const uint8_t* bytes, size_t count) {
  if (count == 0) {
    return RECOVER_OK;
  }
  if (!sink->Write(bytes, count)) {
    return RECOVER_FAILED;
  }
  return ReportBytes(context, count) ? RECOVER_OK : RECOVER_ABORTED;
}

RecoverResult WriteZeros(RecoveryContext* context, IOutputSink* sink, uint64_t count) {
  static const std::vector<uint8_t> zeros(RECOVER_READ_BYTES, 0);
  while (count > 0) {
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(count, zeros.size()));
    const RecoverResult result = WritePiece(context, sink, zeros.data(), piece);
    if (result != RECOVER_OK) {
      return result;
    }
    count -= piece;
  }
  return RECOVER_OK;
}

RecoverResult CopyExtents(IDataRunList* list, RecoveryContext* context, IOutputSink* sink, uint64_t size) {
  if (list == nullptr || context == nullptr || sink == nullptr || context->sectorsPerCluster <= 0) {
    return RECOVER_FAILED;
  }
  std::vector<uint8_t> buffer(RECOVER_READ_BYTES);
  uint64_t missing = size;
  for (const DataRun& run : list->GetRuns()) {
    if (missing == 0) {
      break;
    }
    if (run.clusterCount <= 0) {
      continue;
    }
    RecoverResult result = RECOVER_OK;
    if (run.IsSparse()) {
      const uint64_t bytes = std::min(RunBytes(run.clusterCount, context->sectorsPerCluster), missing);
      result = WriteZeros(context, sink, bytes);
      missing -= bytes;
    } else {
      result = CopyStoredRun(context, sink, buffer, run, &missing);
    }
    if (result != RECOVER_OK) {
      return result;
    }
  }
  return RECOVER_OK;
}

}  // namespace velmora
