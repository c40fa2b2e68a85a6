// The exFAT controller's part of a saved scan: the sectors of the entry sets the pass checked,
// from which the tree build adds the folders an earlier format left (docs/formats/session.md,
// "exFAT").
#include "scan/session_codec.h"
#include "scanners/exfat/exfat_search_controller.h"

namespace velmora {

void CExFATSearchController::SaveBuildState(SessionWriter& out) const {
  out.U64(entrySetSectors_.size());
  for (int64_t s : entrySetSectors_) out.I64(s);
}

bool CExFATSearchController::LoadBuildState(SessionReader& in) {
  entrySetSectors_.clear();
  const uint64_t count = in.Count(8);
  for (uint64_t i = 0; i < count && in.Ok(); ++i) {
    const int64_t s = in.I64();
    // Ascending, as the pass records them (the build searches them by range).
    if (s < 0 || (!entrySetSectors_.empty() && s < entrySetSectors_.back())) in.Fail();
    entrySetSectors_.push_back(s);
  }
  if (!in.Ok()) entrySetSectors_.clear();
  return in.Ok();
}

}  // namespace velmora
