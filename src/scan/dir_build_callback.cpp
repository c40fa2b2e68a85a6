/*
 * Supplies the defaults for a progress callback that keeps no total and tracks no stop request; a
 * null text target is ignored.
 */
#include "scan/dir_build_callback.h"

#include "scan/scan_string_table.h"

namespace velmora {

int32_t IDIRBuildCallback::GetProgressTotal() { return 1; }

int32_t IDIRBuildCallback::SetProgressTotal(int32_t /*total*/) { return 0; }

int32_t IDIRBuildCallback::IsStopRequested() { return 0; }

void IDIRBuildCallback::LoadText(std::wstring* out, int32_t textId) {
  if (out == nullptr) return;
  out->assign(LoadDefaultText(textId));
}

}  // namespace velmora
