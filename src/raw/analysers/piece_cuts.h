// Where a carved file found in pieces lies on the device. A piece search walks the file from
// its first byte and notes each break as a cut: from `offset` of the file on, the bytes lie
// `shift` bytes further on the device than one contiguous run from the first sector would put
// them (the sum of the gaps before them).
#pragma once

#include <cstdint>
#include <vector>

#include "scan/raw_file_info.h"
#include "storage/devices/storage_dev.h"

namespace velmora {

struct PieceCut {
  int64_t offset = 0;  // from the file's first byte
  int64_t shift = 0;   // how much further on the device the piece lies
};

// The pieces of a file of `length` bytes whose first byte is at `startSector`, from its cuts in
// file order (the first at offset 0, shift 0).
inline std::vector<RawFilePiece> PiecesFromCuts(const std::vector<PieceCut>& cuts, int64_t length,
                                                int64_t startSector) {
  std::vector<RawFilePiece> pieces;
  pieces.reserve(cuts.size());
  for (size_t i = 0; i < cuts.size(); ++i) {
    const int64_t end = i + 1 < cuts.size() ? cuts[i + 1].offset : length;
    const int64_t device = cuts[i].offset + cuts[i].shift;
    pieces.push_back(RawFilePiece{startSector + device / SECTOR_SIZE, end - cuts[i].offset});
  }
  return pieces;
}

}  // namespace velmora
