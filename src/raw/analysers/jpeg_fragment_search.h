// Carving a baseline JPEG picture that lies in several pieces. A camera writes a new shot into
// the gaps that deleted shots left, so on a used card the picture's bytes stop at a cluster
// boundary and go on some clusters further. The entropy-coded data tells where: decoding
// stops making sense (a marker where none may stand, a Huffman code no table holds, a band
// of picture that does not continue the band above it) shortly after the break. The search
// cuts the piece at a block boundary just before that point and tries each following block
// as the continuation, keeping the one through which the decoder gets furthest, until the
// whole picture decodes to its end-of-image marker (the bifragment gap search, repeated for
// files in more than two pieces).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "scan/raw_file_info.h"
#include "storage/devices/storage_dev.h"

namespace velmora {

struct JpegPieceSearchLimits {
  // Pieces start and end on these boundaries counted from the file's first byte: the
  // cluster size where the volume is known, one sector otherwise.
  int64_t blockBytes = SECTOR_SIZE;
  // How far past a break the continuation is looked for.
  int64_t maxGapBytes = int64_t{4} << 20;
  // How far from its first byte the search reads at most (the whole picture and its gaps).
  int64_t maxSpanBytes = int64_t{48} << 20;
  int32_t maxPieces = 4;
  // Decoder runs and wall time for one picture; the search gives up when either is spent.
  int32_t maxDecodes = 600;
  std::chrono::milliseconds maxTime{1000};
  // Device sectors in which a continuation may not start (clusters a live file holds); empty
  // when nothing is known.
  std::function<bool(int64_t sector)> isSectorUsed;
};

struct JpegPieceSearchResult {
  bool found = false;
  std::vector<RawFilePiece> pieces;  // in file order; the last one ends after the end-of-image marker
  int64_t length = 0;                // bytes of the whole picture
  int32_t decodes = 0;               // decoder runs spent
};

// Looks for the pieces of the picture whose first byte is at `startSector`, reading only
// sectors the device has. Returns found == false when the picture already decodes whole in
// one piece, when its first piece does not hold one full band of the picture (nothing to
// build on), or when no continuation decodes within the limits.
JpegPieceSearchResult SearchJpegPieces(IStorageDev* device, int64_t startSector,
                                       const JpegPieceSearchLimits& limits);

// The pieces of the picture of `size` bytes whose first byte is at `startSector`, where a
// file system knows the size and which sectors live files hold (`limits.isSectorUsed`): the
// picture takes the free blocks from its first one on, less runs of free blocks that hold
// other data (a file deleted since, the rest of a gap it did not fill). Returns found ==
// false when the free blocks in order already decode as the picture, or when no layout of
// them decodes whole to exactly `size` bytes within the limits.
JpegPieceSearchResult SearchJpegPiecesInFreeBlocks(IStorageDev* device, int64_t startSector, int64_t size,
                                                   const JpegPieceSearchLimits& limits);

// Whether the bytes of `pieces` (device sectors, in order) decode as one whole baseline
// picture that ends with its end-of-image marker exactly at the end of the last piece's
// `length`.
bool JpegPiecesDecodeWhole(IStorageDev* device, const std::vector<RawFilePiece>& pieces);

}  // namespace velmora
