// The NTFS controller's part of a saved scan: the runs of file records the pass met (re-read
// by the tree build) and the MFT pieces with their mirror marks (docs/formats/session.md,
// "NTFS").
#include "scan/session_codec.h"
#include "scanners/ntfs/ntfs_search_controller.h"

namespace velmora {

namespace {
// Smallest stored size of one run, two 8-byte numbers. Count() receives this size and the one
// below along with each count it reads.
constexpr size_t kRunBytes = 16;
// A piece without runs takes 41 bytes; the fifth term is its run count, and each run adds 16 more.
constexpr size_t kPieceBytes = 8 + 4 + 8 + 8 + 8 + 4 + 1;
constexpr int32_t kMaxSectorsPerCluster = 1 << 16;
}  // namespace

// Field order and widths here are the format: LoadBuildState reads the same sequence, so a change
// to one needs the same change in the other.
void CNTFSSearchController::SaveBuildState(SessionWriter& out) const {
  out.U64(recordRuns_.size());
  for (const auto& run : recordRuns_) {
    out.I64(run.sector);
    out.I64(run.count);
  }
  const auto& pieces = pieces_.Pieces();
  out.U64(pieces.size());
  for (size_t i = 0; i < pieces.size(); ++i) {
    const MftPiece& p = pieces[i];
    out.I64(p.sector);
    out.I32(p.sectorsPerCluster);
    out.I64(p.mirrorCluster);
    out.I64(p.bitmapClusters);
    out.U64(p.mftRuns.size());
    for (const auto& r : p.mftRuns) {
      out.I64(r.startCluster);
      out.I64(r.clusterCount);
    }
    out.I32(p.slotsSeen);
    // The mirror mark is looked up in the tracker by the piece's index, so it is written beside
    // the piece's own fields.
    out.Bool(pieces_.IsMirror(i));
  }
}

bool CNTFSSearchController::LoadBuildState(SessionReader& in) {
  recordRuns_.clear();
  const uint64_t runs = in.Count(kRunBytes);
  if (runs > NTFS_RECORD_RUN_LIMIT) in.Fail();
  for (uint64_t i = 0; i < runs && in.Ok(); ++i) {
    NtfsRecordRun run;
    run.sector = in.I64();
    run.count = in.I64();
    // A bad run is still appended, but the failure ends the loop and the check at the end empties
    // the list.
    if (run.sector < 0 || run.count <= 0) in.Fail();
    recordRuns_.push_back(run);
  }
  std::vector<MftPiece> pieces;
  std::vector<bool> mirror;
  const uint64_t pieceCount = in.Count(kPieceBytes);
  if (pieceCount > MFT_PIECE_LIMIT) in.Fail();
  for (uint64_t i = 0; i < pieceCount && in.Ok(); ++i) {
    MftPiece p;
    p.sector = in.I64();
    p.sectorsPerCluster = in.I32();
    p.mirrorCluster = in.I64();
    p.bitmapClusters = in.I64();
    const uint64_t runCount = in.Count(kRunBytes);
    for (uint64_t r = 0; r < runCount && in.Ok(); ++r) {
      DataRun run;
      run.startCluster = in.I64();
      run.clusterCount = in.I64();
      p.mftRuns.push_back(run);
    }
    p.slotsSeen = in.I32();
    const bool isMirror = in.Bool();
    if (p.sector < 0 || p.sectorsPerCluster <= 0 || p.sectorsPerCluster > kMaxSectorsPerCluster) in.Fail();
    pieces.push_back(std::move(p));
    mirror.push_back(isMirror);
  }
  // Pieces are gathered in locals and handed over only after everything was read, so a failed load
  // leaves pieces_ untouched while recordRuns_ ends up empty.
  if (!in.Ok()) {
    recordRuns_.clear();
    return false;
  }
  pieces_.Restore(std::move(pieces), std::move(mirror));
  return true;
}

}  // namespace velmora
