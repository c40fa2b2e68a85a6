// The FAT controller's part of a saved scan: the directory sectors the pass recorded, which
// the tree build of every FAT candidate walks (docs/formats/session.md, "FAT").
#include <limits>

#include "scan/session_codec.h"
#include "scanners/fat/fat_search_controller.h"

namespace velmora {

namespace {
constexpr size_t kRecordBytes = 16;  // i64 sector, u32 "." cluster, u32 ".." cluster
}

void CFATSearchController::SaveBuildState(SessionWriter& out) const {
  const auto records =
      directorySectors_.Range(std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
  out.U64(records.size());
  for (const auto& r : records) {
    out.I64(r.sector);
    out.U32(r.dotCluster);
    out.U32(r.dotDotCluster);
  }
}

bool CFATSearchController::LoadBuildState(SessionReader& in) {
  directorySectors_.Clear();
  const uint64_t count = in.Count(kRecordBytes);
  for (uint64_t i = 0; i < count && in.Ok(); ++i) {
    FATDirectorySectorRecord r;
    r.sector = in.I64();
    r.dotCluster = in.U32();
    r.dotDotCluster = in.U32();
    // Ascending and inside the limit, as the pass records them.
    if (in.Ok() && (r.sector < 0 || !directorySectors_.Add(r))) in.Fail();
  }
  if (!in.Ok()) directorySectors_.Clear();
  return in.Ok();
}

}  // namespace velmora
