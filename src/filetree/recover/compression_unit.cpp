#include "filetree/recover/compression_unit.h"

#include <algorithm>

namespace velmora {

UnitKind ClassifyUnit(const std::vector<CompressionPiece>& pieces, int64_t clusterCount) {
  const bool allSparse =
      std::all_of(pieces.begin(), pieces.end(), [](const CompressionPiece& p) { return p.IsSparse(); });
  if (!pieces.empty() && allSparse) {
    return UnitKind::kSparse;
  }
  if (clusterCount == COMPRESSION_UNIT_CLUSTERS && !pieces.empty() && pieces.back().IsSparse()) {
    return UnitKind::kCompressed;
  }
  return UnitKind::kStored;
}

bool CompressionUnitReader::Next(CompressionUnit* unit) {
  unit->pieces.clear();
  unit->clusterCount = 0;
  while (unit->clusterCount < COMPRESSION_UNIT_CLUSTERS && run_ < runs_.size()) {
    const DataRun& run = runs_[run_];
    const int64_t left = run.clusterCount - usedInRun_;
    if (left <= 0) {
      ++run_;
      usedInRun_ = 0;
      continue;
    }
    const int64_t take = std::min(left, COMPRESSION_UNIT_CLUSTERS - unit->clusterCount);
    // A stored run's start plus the clusters used may overflow only on a damaged list;
    // such a piece then points nowhere (reads as zeros) instead of wrapping.
    int64_t start = SPARSE_RUN;
    if (!run.IsSparse() &&
        (run.startCluster < 0 || __builtin_add_overflow(run.startCluster, usedInRun_, &start))) {
      start = SPARSE_RUN - 1;
    }
    unit->pieces.push_back({start, take});
    unit->clusterCount += take;
    usedInRun_ += take;
  }
  if (unit->pieces.empty()) {
    return false;
  }
  unit->kind = ClassifyUnit(unit->pieces, unit->clusterCount);
  return true;
}

}  // namespace velmora
