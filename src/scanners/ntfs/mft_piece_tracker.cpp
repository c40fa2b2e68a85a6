/*
 * Groups MFT records met during a scan into pieces that each begin at a "$MFT" record, and works
 * out which volume start each piece implies. Offer takes records with their sectors; a "$MFT"
 * record opens a piece, and the system records behind it add facts while they sit in their
 * expected slots. Finish comes after the last Offer and marks the pieces that are mirror copies,
 * which PiecesOf then leaves out.
 */
#include "scanners/ntfs/mft_piece_tracker.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include "scanners/ntfs/ntfs_attribute.h"
#include "scanners/ntfs/ntfs_record_facts.h"
#include "scanners/ntfs/ntfs_system_files.h"
#include "storage/devices/byte_reader.h"

namespace velmora {
namespace {

// A piece covers the eight records that fit in 16 sectors of 1024-byte records.
constexpr int64_t kPieceSectors = 16;
// Slots assume records of 1024 bytes, two sectors each.
constexpr int64_t kRecordSectors = 2;
constexpr int64_t kMirrorSlot = 1;
constexpr int64_t kBitmapSlot = 6;

// Counts back from a structure's sector to its volume's first sector: sector 10048 at cluster 1000
// with 8 sectors per cluster gives 2048. Nullopt when the volume would start before sector 0.
std::optional<int64_t> StartFrom(int64_t sector, int64_t cluster, int32_t spc) {
  if (cluster < 0 || spc <= 0) return std::nullopt;
  const auto offset = CheckedMul(cluster, int64_t{spc});
  if (!offset || *offset > sector) return std::nullopt;
  return sector - *offset;
}

}  // namespace

std::optional<int64_t> MftPiece::VolumeStartAsMft() const {
  return StartFrom(sector, MftCluster(), sectorsPerCluster);
}

std::optional<int64_t> MftPiece::VolumeStartAsMirror() const {
  return StartFrom(sector, mirrorCluster, sectorsPerCluster);
}

// A run of 64 clusters at 1000 with 8 sectors per cluster ends at sector 8512, so `sectors` must
// be at least 8512. Sparse runs have no position to check, and an overflowing end counts as
// outside.
bool MftPiece::RunsInside(int64_t volumeStart, int64_t sectors) const {
  for (const DataRun& run : mftRuns) {
    if (run.IsSparse()) continue;
    const auto endCluster = CheckedAdd(run.startCluster, run.clusterCount);
    const auto end = endCluster ? CheckedMul(*endCluster, int64_t{sectorsPerCluster}) : std::nullopt;
    if (!end || *end > sectors) return false;
  }
  (void)volumeStart;  // runs are relative to the volume's first sector
  return true;
}

bool MftPieceTracker::Offer(ByteSpan record, int64_t sector) {
  const auto name = RecordFileName(record);
  if (name && *name == u"$MFT") return StartPiece(record, sector);
  if (!open_) return false;
  return Continue(record, sector);
}

// Closes the previous piece first, so later records cannot join it even when no new piece opens.
// True means the record was a "$MFT" one, not that a piece was added.
bool MftPieceTracker::StartPiece(ByteSpan record, int64_t sector) {
  open_ = false;
  if (pieces_.size() >= MFT_PIECE_LIMIT) return true;
  const auto runs = RecordAttributeRuns(record, NTFS_ATTR_DATA);
  if (!runs || runs->sectorsPerCluster == 0) return true;
  MftPiece piece;
  piece.sector = sector;
  piece.sectorsPerCluster = runs->sectorsPerCluster;
  piece.mftRuns = runs->runs;
  pieces_.push_back(std::move(piece));
  open_ = true;
  return true;
}

bool MftPieceTracker::Continue(ByteSpan record, int64_t sector) {
  MftPiece& piece = pieces_.back();
  const int64_t distance = sector - piece.sector;
  // A record that does not fit closes the piece for good; only another "$MFT" record opens one
  // again. Skipped slots are allowed: for a piece at sector 6000, a record at 6012 is slot 6 and
  // must bear the name of system file 6.
  if (distance <= 0 || distance >= kPieceSectors || distance % kRecordSectors != 0) {
    open_ = false;
    return false;
  }
  const int64_t slot = distance / kRecordSectors;
  const auto name = RecordFileName(record);
  if (!name || NtfsSystemFileNumber(*name) != slot) {
    open_ = false;
    return false;
  }
  ++piece.slotsSeen;
  if (slot == kMirrorSlot) {
    if (const auto runs = RecordAttributeRuns(record, NTFS_ATTR_DATA))
      piece.mirrorCluster = runs->runs.front().startCluster;
  } else if (slot == kBitmapSlot) {
    if (const auto runs = RecordAttributeRuns(record, NTFS_ATTR_DATA)) {
      // The bitmap holds one bit per cluster, so 1000 bytes stand for 8000 clusters. Clamping
      // before the multiplication keeps the result within 63 bits.
      piece.bitmapClusters = static_cast<int64_t>(std::min<uint64_t>(runs->realSize, INT64_MAX / 8) * 8);
    }
  }
  return true;
}

void MftPieceTracker::Finish() {
  std::map<std::pair<int64_t, int32_t>, std::vector<int64_t>> asMft;  // (start, spc) -> piece sectors
  for (const MftPiece& piece : pieces_) {
    if (const auto start = piece.VolumeStartAsMft())
      asMft[{*start, piece.sectorsPerCluster}].push_back(piece.sector);
  }
  mirror_.assign(pieces_.size(), false);
  // Say the volume starts at 2048 with 8 sectors per cluster, the MFT at cluster 1000 and the
  // mirror at 2. The piece at 10048 gives 2048 as MFT; the piece at 2064 gives 2048 as mirror, so
  // it is marked.
  for (size_t i = 0; i < pieces_.size(); ++i) {
    const auto start = pieces_[i].VolumeStartAsMirror();
    if (!start) continue;
    const auto it = asMft.find({*start, pieces_[i].sectorsPerCluster});
    if (it == asMft.end()) continue;
    for (int64_t sector : it->second) {
      // A piece must not confirm itself, so the match has to come from a different sector.
      if (sector != pieces_[i].sector) mirror_[i] = true;
    }
  }
}

// The pointers lead into the tracker's own pieces: they must not outlive it, and a later Offer
// that adds a piece may invalidate them.
std::vector<const MftPiece*> MftPieceTracker::PiecesOf(int64_t volumeStart, int32_t sectorsPerCluster) const {
  std::vector<const MftPiece*> found;
  for (size_t i = 0; i < pieces_.size(); ++i) {
    const MftPiece& piece = pieces_[i];
    if (piece.sectorsPerCluster == sectorsPerCluster && piece.VolumeStartAsMft() == volumeStart &&
        !IsMirror(i)) {
      found.push_back(&piece);
    }
  }
  return found;
}

}  // namespace velmora
