// Carving a WAV recording whose sample data lies in several pieces. The RIFF size and the
// chunk walk give the file's length but say nothing of a gap inside the data chunk, and PCM
// samples carry no code to check. What they do have is continuity: recorded sound changes
// little from one sample to the next, so the second difference of each channel stays small,
// while another file's bytes read as samples jump about. A break is where a block's first
// samples leave the course the samples before them set and the block as a whole is not
// sound (its samples jump further than those before them did); the file goes on at the
// nearest later block whose first samples continue that course and whose samples are sound.
// This is a weaker check than a format's own structure: a steady tone repeats, silence
// continues silence, and noise continues anything. Recordings whose data is not 16-bit PCM,
// or whose sound gives no course to follow, are left as the chunk walk measured them.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "scan/raw_file_info.h"
#include "storage/devices/storage_dev.h"

namespace velmora {

struct WavePieceSearchLimits {
  // Pieces start and end on these boundaries counted from the file's first byte: the
  // cluster size where the volume is known, one sector otherwise.
  int64_t blockBytes = SECTOR_SIZE;
  // How far past a break the continuation is looked for.
  int64_t maxGapBytes = int64_t{4} << 20;
  int32_t maxPieces = 4;
  // Recordings with more sample data than this are not searched (each block is read).
  int64_t maxDataBytes = int64_t{64} << 20;
  // Device sectors in which a continuation may not start (clusters a live file holds);
  // empty when nothing is known.
  std::function<bool(int64_t sector)> isSectorUsed;
};

struct WavePieceSearchResult {
  bool found = false;
  std::vector<RawFilePiece> pieces;  // in file order, the first starting at the file's first sector
  int64_t length = 0;                // bytes of the whole recording
};

// Looks for the pieces of the WAV recording whose first byte is at `startSector` and whose
// length, by its RIFF size, is `length`. Returns found == false when no break shows in its
// samples, when its data cannot be followed (not 16-bit PCM, chunks after the data that do
// not line up) or when a break's continuation is not found within the limits.
WavePieceSearchResult SearchWavePieces(IStorageDev* device, int64_t startSector, int64_t length,
                                       const WavePieceSearchLimits& limits);

// For a carved WAV recording just measured: when `pieceSearch` (the scan options' rawPieceSearch) allows and
// the search finds the pieces, the record takes them.
void FollowWavePieces(CRawFileInfo& info, IStorageDev* device, bool pieceSearch);

}  // namespace velmora
