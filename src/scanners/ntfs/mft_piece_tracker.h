// The MFT pieces that the full scan meets: a valid "$MFT" record followed, at 2-sector steps
// within 16 sectors, by the metafile records that belong in those slots ($MFTMirr, $LogFile,
// $Volume, $AttrDef, ".", $Bitmap, $Boot). The $MFT record's runs tell where the MFT lies and
// its cluster size; the $MFTMirr record where the mirror lies; the $Bitmap record's size how
// many clusters the volume has. The mirror holds a copy of the first four records, so a piece
// found there looks like the MFT itself: see IsMirrorOf.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "filetree/data_run.h"
#include "storage/devices/byte_reader.h"

namespace velmora {

inline constexpr size_t MFT_PIECE_LIMIT = 500000;

struct MftPiece {
  int64_t sector = 0;             // where its $MFT record lies
  int32_t sectorsPerCluster = 0;  // from the $MFT data attribute
  std::vector<DataRun> mftRuns;   // the MFT's runs as record 0 gives them
  int64_t mirrorCluster = -1;     // first cluster of $MFTMirr's data, -1 unknown
  int64_t bitmapClusters = -1;    // $Bitmap data size x 8, -1 unknown
  int32_t slotsSeen = 1;          // records of the piece seen so far, $MFT included

  int64_t MftCluster() const { return mftRuns.empty() ? -1 : mftRuns.front().startCluster; }
  // The volume's first sector if this piece is the MFT itself, or nullopt.
  std::optional<int64_t> VolumeStartAsMft() const;
  // The same if this piece is the mirror copy.
  std::optional<int64_t> VolumeStartAsMirror() const;
  // Whether the MFT's runs stay inside [volumeStart, volumeStart + sectors).
  bool RunsInside(int64_t volumeStart, int64_t sectors) const;
};

class MftPieceTracker {
 public:
  // Offers a valid, fixed-up record found at `sector` (ascending). True when the record
  // belongs to a piece (it then needs no other use).
  bool Offer(ByteSpan record, int64_t sector);

  const std::vector<MftPiece>& Pieces() const { return pieces_; }
  // Called once the scan is over: decides which pieces are mirror copies.
  void Finish();
  // Whether piece `index` is the mirror of another piece: read as a mirror it gives the
  // volume start that another piece gives read as the MFT.
  bool IsMirror(size_t index) const { return index < mirror_.size() && mirror_[index]; }
  // Puts back the pieces and mirror marks of a finished scan (a saved scan).
  void Restore(std::vector<MftPiece> pieces, std::vector<bool> mirror) {
    pieces_ = std::move(pieces);
    mirror_ = std::move(mirror);
    open_ = false;
  }
  // The non-mirror pieces whose MFT lies at volumeStart + MFT cluster x sectorsPerCluster
  // with that cluster size.
  std::vector<const MftPiece*> PiecesOf(int64_t volumeStart, int32_t sectorsPerCluster) const;

 private:
  bool StartPiece(ByteSpan record, int64_t sector);
  bool Continue(ByteSpan record, int64_t sector);

  std::vector<MftPiece> pieces_;
  std::vector<bool> mirror_;
  bool open_ = false;
};

}  // namespace velmora
