/*
 * Writes a compressed file unit by unit while `missing` counts down the bytes still to be written.
 * CopyCompressed takes units from CompressionUnitReader and, by their kind, copies them, writes
 * zeros or expands them. Each path limits its output to `missing`, so the last unit stops at the
 * file size. Sectors that cannot be read mark the file as damaged and the copy goes on; a failed
 * write or a stop request ends it.
 */
#include "filetree/recover/copy_compressed.h"

#include <algorithm>
#include <vector>

#include "filetree/recover/compression_unit.h"
#include "filetree/recover/copy_extents.h"
#include "filetree/recover/lznt1.h"

namespace velmora {

namespace {

// Each buffer must hold a full unit: 16 clusters of 8 sectors are 64 KiB. The cluster limit
// checked in CopyCompressed keeps units within that, and the buffers are reused for every unit.
struct UnitBuffers {
  std::vector<uint8_t> stored = std::vector<uint8_t>(RECOVER_READ_BYTES);
  std::vector<uint8_t> expanded = std::vector<uint8_t>(RECOVER_READ_BYTES);
};

uint64_t PieceBytes(const CompressionPiece& piece, int32_t sectorsPerCluster) {
  return static_cast<uint64_t>(piece.clusterCount) * static_cast<uint64_t>(sectorsPerCluster) * SECTOR_SIZE;
}

// Reads a stored piece (at most 16 clusters of at most 8 sectors: one read) to `buffer`.
void ReadPiece(RecoveryContext* context, const CompressionPiece& piece, uint8_t* buffer) {
  const int64_t sectors = piece.clusterCount * context->sectorsPerCluster;
  ReadFileSectors(context, buffer, ClusterToSector(*context, piece.startCluster), sectors);
}

RecoverResult WriteLimited(RecoveryContext* context, IOutputSink* sink, const uint8_t* bytes, uint64_t count,
                           uint64_t* missing) {
  // With 5000 bytes missing, a 65536-byte unit writes 5000 and leaves 0, which ends the loops of
  // the callers.
  const uint64_t limited = std::min(count, *missing);
  *missing -= limited;
  return WritePiece(context, sink, bytes, static_cast<size_t>(limited));
}

RecoverResult CopyStoredUnit(RecoveryContext* context, IOutputSink* sink, const CompressionUnit& unit,
                             UnitBuffers* buffers, uint64_t* missing) {
  for (const CompressionPiece& piece : unit.pieces) {
    if (*missing == 0) {
      break;
    }
    const uint64_t bytes = PieceBytes(piece, context->sectorsPerCluster);
    RecoverResult result = RECOVER_OK;
    if (piece.IsSparse()) {
      const uint64_t limited = std::min(bytes, *missing);
      *missing -= limited;
      result = WriteZeros(context, sink, limited);
    } else {
      // Each piece may overwrite the last one at the start of the buffer, since it is written out
      // before the next is read.
      ReadPiece(context, piece, buffers->stored.data());
      result = WriteLimited(context, sink, buffers->stored.data(), bytes, missing);
    }
    if (result != RECOVER_OK) {
      return result;
    }
  }
  return RECOVER_OK;
}

RecoverResult ExpandUnit(RecoveryContext* context, IOutputSink* sink, const CompressionUnit& unit,
                         UnitBuffers* buffers, uint64_t* missing) {
  size_t storedBytes = 0;
  for (const CompressionPiece& piece : unit.pieces) {
    // Stored pieces are packed back to back because the compressed data runs on across them; the
    // first sparse piece ends it. With 8 sectors per cluster, pieces of 3 and 2 clusters land at
    // offsets 0 and 12288 and give 20480 stored bytes.
    if (piece.IsSparse()) {
      break;
    }
    ReadPiece(context, piece, buffers->stored.data() + storedBytes);
    storedBytes += static_cast<size_t>(PieceBytes(piece, context->sectorsPerCluster));
  }
  const size_t unitBytes = static_cast<size_t>(unit.clusterCount) * context->sectorsPerCluster * SECTOR_SIZE;
  const ByteSpan stored(buffers->stored.data(), storedBytes);
  std::span<uint8_t> expanded(buffers->expanded.data(), unitBytes);
  // A unit that begins with a sparse piece has no stored bytes; it takes this branch too and comes
  // out as zeros.
  if (ReadLE16(stored, 0).value_or(0) == 0) {
    // Not compressed after all: the stored clusters are the data.
    std::fill(expanded.begin(), expanded.end(), uint8_t{0});
    // The stored bytes fit, because the pieces of a unit add up to its cluster count.
    std::copy(stored.begin(), stored.end(), expanded.begin());
  } else {
    DecompressLznt1(stored, expanded);
  }
  return WriteLimited(context, sink, expanded.data(), unitBytes, missing);
}

}  // namespace

RecoverResult CopyCompressed(IDataRunList* list, RecoveryContext* context, IOutputSink* sink, uint64_t size) {
  if (list == nullptr || context == nullptr || sink == nullptr || context->sectorsPerCluster <= 0 ||
      context->sectorsPerCluster > COMPRESSED_MAX_SECTORS_PER_CLUSTER) {
    return RECOVER_FAILED;
  }
  UnitBuffers buffers;
  CompressionUnitReader reader(list->GetRuns());
  CompressionUnit unit;
  uint64_t missing = size;
  while (missing > 0 && reader.Next(&unit)) {
    if (context->callback != nullptr && context->callback->Poll() == RECOVER_CALLBACK_STOP) {
      return RECOVER_ABORTED;
    }
    RecoverResult result = RECOVER_OK;
    switch (unit.kind) {
      case UnitKind::kStored:
        result = CopyStoredUnit(context, sink, unit, &buffers, &missing);
        break;
      case UnitKind::kSparse: {
        // A trailing sparse unit may have fewer than 16 clusters, so its own count is used.
        const uint64_t bytes = std::min(
            static_cast<uint64_t>(unit.clusterCount) * context->sectorsPerCluster * SECTOR_SIZE, missing);
        missing -= bytes;
        result = WriteZeros(context, sink, bytes);
        break;
      }
      case UnitKind::kCompressed:
        result = ExpandUnit(context, sink, unit, &buffers, &missing);
        break;
    }
    if (result != RECOVER_OK) {
      return result;
    }
  }
  return RECOVER_OK;
}

}  // namespace velmora
