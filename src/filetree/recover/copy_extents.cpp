#include "filetree/recover/copy_extents.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "filetree/recover/extent_read_ahead.h"
#include "filetree/recover/extent_walk.h"

namespace velmora {

namespace {

// A sparse run of the file: a hole where the sink can leave one (a 5 GiB sparse file then
// takes only its data on the destination), else written zeros. Holes below a block are not
// worth a seek.
constexpr uint64_t kSmallestHole = 4096;

RecoverResult WriteSparse(RecoveryContext* context, IOutputSink* sink, uint64_t count) {
  if (count >= kSmallestHole && sink->WriteHole(count)) {
    return ReportBytes(context, count) ? RECOVER_OK : RECOVER_ABORTED;
  }
  return WriteZeros(context, sink, count);
}

// Copies piece by piece, reading each stored piece just before it is written.
RecoverResult CopyInTurn(ExtentWalk& walk, RecoveryContext* context, IOutputSink* sink) {
  // Most files are small: one buffer per thread instead of a fresh one per file.
  thread_local std::vector<uint8_t> buffer(RECOVER_READ_BYTES);
  ExtentPiece piece;
  while (walk.Next(&piece)) {
    RecoverResult result = RECOVER_OK;
    if (piece.zeros) {
      result = WriteSparse(context, sink, piece.bytes);
    } else {
      ReadFileSectors(context, buffer.data(), piece.sector, piece.sectors);
      result = WritePiece(context, sink, buffer.data(), static_cast<size_t>(piece.bytes));
    }
    if (result != RECOVER_OK) {
      return result;
    }
  }
  return RECOVER_OK;
}

// The same pieces, the next ones read on a thread of their own while these are written.
// Without a thread to be had the file is copied in turn.
RecoverResult CopyReadingAhead(ExtentWalk& walk, RecoveryContext* context, IOutputSink* sink) {
  ExtentReadAhead ahead(context->device, walk, RECOVER_SECTORS_PER_READ);
  if (!ahead.Start()) {
    return CopyInTurn(walk, context, sink);
  }
  ExtentReadAhead::Block block;
  while (ahead.Next(&block)) {
    RecoverResult result = RECOVER_OK;
    if (block.piece.zeros) {
      result = WriteSparse(context, sink, block.piece.bytes);
    } else {
      if (block.damaged) {
        context->fileDamaged = true;
      }
      result = WritePiece(context, sink, block.data, static_cast<size_t>(block.piece.bytes));
    }
    if (result != RECOVER_OK) {
      return result;
    }
  }
  return RECOVER_OK;
}

}  // namespace

bool ReadSectorsOrZeros(IStorageDev* device, uint8_t* buffer, int64_t start, int64_t count) {
  const size_t bytes = static_cast<size_t>(count) * SECTOR_SIZE;
  // Clearing first means that every early return, and the part past the device's end, leaves
  // zeros.
  std::memset(buffer, 0, bytes);
  if (start < 0 || device == nullptr) {
    return false;
  }
  // Sectors past the device's end (a carved file's last sector in the image's trailing
  // partial sector) are no read error: they simply are not there.
  count = std::min(count, std::max<int64_t>(0, device->GetSectorCount() - start));
  // On a device of 100 sectors, start 98 with count 4 reads 2 sectors and leaves 2 as zeros; start
  // 100 reads nothing and still returns true.
  if (count == 0) {
    return true;
  }
  if (device->ReadSectors(buffer, start, count)) {
    // A read can succeed over sectors the device counts as unreadable, so that count decides the
    // result.
    return device->CountUnreadable(start, count) == 0;
  }
  // The failed read may have left partial data behind. A lone sector is not tried again; a longer
  // range is read sector by sector, so one bad sector costs only its own bytes.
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
    // The flag is only ever raised here, so one bad piece marks the whole file.
    context->fileDamaged = true;
  }
}

int64_t ClusterToSector(const RecoveryContext& context, int64_t cluster) {
  return VolumeClusterToSector(context.volumeStartSector, context.sectorsPerCluster, cluster);
}

RecoverResult WritePiece(RecoveryContext* context, IOutputSink* sink, const uint8_t* bytes, size_t count) {
  if (count == 0) {
    return RECOVER_OK;
  }
  if (!sink->Write(bytes, count)) {
    return RECOVER_FAILED;
  }
  // Progress is reported after the write, so on a stop request this piece is already in the sink.
  return ReportBytes(context, count) ? RECOVER_OK : RECOVER_ABORTED;
}

RecoverResult WriteZeros(RecoveryContext* context, IOutputSink* sink, uint64_t count) {
  static const std::vector<uint8_t> zeros(RECOVER_READ_BYTES, 0);
  while (count > 0) {
    // With a 64 KiB block, 150000 zeros go out as 65536, 65536 and 18928, with a chance to stop
    // after each.
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(count, zeros.size()));
    const RecoverResult result = WritePiece(context, sink, zeros.data(), piece);
    if (result != RECOVER_OK) {
      return result;
    }
    count -= piece;
  }
  return RECOVER_OK;
}

ExtentWalk CopyWalkOf(IDataRunList* list, const RecoveryContext& context, uint64_t size) {
  return ExtentWalk(list->GetRuns(), context.volumeStartSector, context.sectorsPerCluster, size,
                    RECOVER_SECTORS_PER_READ);
}

bool CopiesReadingAhead(const ExtentWalk& walk, const RecoveryContext& context) {
  return walk.StoredBytesLeft() >= context.readAheadMinBytes;
}

RecoverResult CopyExtents(IDataRunList* list, RecoveryContext* context, IOutputSink* sink, uint64_t size) {
  if (list == nullptr || context == nullptr || sink == nullptr || context->sectorsPerCluster <= 0) {
    return RECOVER_FAILED;
  }
  ExtentWalk walk = CopyWalkOf(list, *context, size);
  if (CopiesReadingAhead(walk, *context)) {
    return CopyReadingAhead(walk, context, sink);
  }
  return CopyInTurn(walk, context, sink);
}

}  // namespace velmora
