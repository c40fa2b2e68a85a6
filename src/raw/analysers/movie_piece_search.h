// Carving an MP4, 3GP or QuickTime movie whose media data lies in several pieces. A camera
// writes the media data box ("mdat") first and the movie box ("moov") after it; when the
// clip went into the gaps that deleted shots left, the box that should follow "mdat" is not
// where mdat's size says, because other files' clusters lie in between. The movie box is
// then looked for block by block past that point: the distance is the sum of the gaps. Its
// sample tables tell where every sample lies in the file, and video samples begin with bytes
// that can be checked (an MPEG-4 Visual start code, the length of an H.264/H.265 NAL unit, a
// JPEG start of image), so each sample that no longer checks marks a break: the file goes on
// at the block where that sample and the next ones check again, and the break itself lies at
// the first block between the last good sample and the failing one that holds other data.
// Audio samples carry nothing to check; a break among them is placed by the video samples
// around it.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "scan/raw_file_info.h"
#include "storage/devices/storage_dev.h"

namespace velmora {

struct MoviePieceSearchLimits {
  // Pieces start and end on these boundaries counted from the file's first byte: the
  // cluster size where the volume is known, one sector otherwise.
  int64_t blockBytes = SECTOR_SIZE;
  // How far past the end of the media data the movie box is looked for, and how far past a
  // break the continuation (the sum of all gaps).
  int64_t maxGapBytes = int64_t{4} << 20;
  int32_t maxPieces = 4;
  // A movie box larger than this is not read.
  int64_t maxMovieBoxBytes = int64_t{16} << 20;
  // Samples taken from the tables at most; a movie with more is not searched.
  int64_t maxSamples = 2'000'000;
  // Device sectors in which a continuation may not start (clusters a live file holds);
  // empty when nothing is known.
  std::function<bool(int64_t sector)> isSectorUsed;
};

struct MoviePieceSearchResult {
  bool found = false;
  std::vector<RawFilePiece> pieces;  // in file order, the first starting at the file's first sector
  int64_t length = 0;                // bytes of the whole movie
};

// Looks for the pieces of the movie whose first byte is at `startSector`. Returns found ==
// false unless its top-level boxes break right after "mdat" and the movie box, its sample
// tables and the pieces they lead to all check within the limits.
MoviePieceSearchResult SearchMoviePieces(IStorageDev* device, int64_t startSector,
                                         const MoviePieceSearchLimits& limits);

// For a carved movie just measured: when `pieceSearch` (the scan options' rawPieceSearch) allows and the
// search finds the pieces, the record takes their length and pieces.
void FollowMoviePieces(CRawFileInfo& info, IStorageDev* device, bool pieceSearch);

}  // namespace velmora
