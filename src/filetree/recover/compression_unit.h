// NTFS compresses a file in units of 16 clusters. A unit whose data compressed well
// stores fewer clusters and ends in a sparse run for the rest; a unit that did not
// compress stores all 16 clusters; a unit of zeros is entirely sparse. This walks a run
// list unit by unit, splitting runs at unit boundaries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "filetree/data_run.h"

namespace velmora {

inline constexpr int64_t COMPRESSION_UNIT_CLUSTERS = 16;

enum class UnitKind : int {
  kStored = 0,      // every cluster stored, written as is
  kCompressed = 1,  // ends in a sparse piece; its stored pieces hold LZNT1 chunks
  kSparse = 2,      // all sparse: zeros
};

struct CompressionPiece {
  int64_t startCluster = 0;  // SPARSE_RUN when sparse
  int64_t clusterCount = 0;
  bool IsSparse() const { return startCluster == SPARSE_RUN; }
  bool operator==(const CompressionPiece&) const = default;
};

struct CompressionUnit {
  std::vector<CompressionPiece> pieces;
  UnitKind kind = UnitKind::kStored;
  int64_t clusterCount = 0;  // 16, or fewer for a trailing unit the runs do not complete
};

class CompressionUnitReader {
 public:
  explicit CompressionUnitReader(const std::deque<DataRun>& runs) : runs_(runs) {}

  // The next unit; false after the last. Runs with no clusters are skipped. A trailing
  // unit that the runs do not complete is kStored.
  bool Next(CompressionUnit* unit);
  // Index of the run the next unit starts in.
  size_t RunIndex() const { return run_; }

 private:
  const std::deque<DataRun>& runs_;
  size_t run_ = 0;
  int64_t usedInRun_ = 0;  // clusters of runs_[run_] already handed out
};

UnitKind ClassifyUnit(const std::vector<CompressionPiece>& pieces, int64_t clusterCount);

}  // namespace velmora
