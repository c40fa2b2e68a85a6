/*
 * Turns a failed round trip into an abort at two levels: first the whole file, then each
 * controller state inside it. Bytes the decoder refuses end the call quietly, and a state its
 * controller does not take is passed over.
 */
#include "app/scan_session_fuzz_entry.h"

#include <cstdlib>
#include <span>

#include "app/scan_session_data.h"
#include "scan/scan_context.h"
#include "scan/session_codec.h"
#include "scanners/exfat/exfat_search_controller.h"
#include "scanners/fat/fat_search_controller.h"
#include "scanners/ntfs/ntfs_search_controller.h"

namespace velmora {

void FuzzScanSession(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  const ScanSessionDecode decoded = DecodeScanSession(bytes);
  if (!decoded.data) return;
  const std::vector<uint8_t> again = EncodeScanSession(*decoded.data);
  // The sizes are compared first because std::equal walks the length of the new bytes and would
  // read past the end of the input if they were longer.
  if (again.size() != size || !std::equal(again.begin(), again.end(), data)) std::abort();
  ScanContext context;
  CFATSearchController fat(context);
  CNTFSSearchController ntfs(context);
  CExFATSearchController exfat(context);
  for (const auto& [kind, state] : decoded.data->controllers) {
    IFileSystemSearchController* controller = nullptr;
    if (kind == SEARCH_KIND_FAT) controller = &fat;
    if (kind == SEARCH_KIND_NTFS) controller = &ntfs;
    if (kind == SEARCH_KIND_EXFAT) controller = &exfat;
    if (controller == nullptr) continue;
    SessionReader in(state);
    if (controller->LoadBuildState(in)) {
      SessionWriter out;
      controller->SaveBuildState(out);
      // What a controller takes it gives back the same.
      if (in.Done() && out.Data() != state) std::abort();
    }
  }
}

}  // namespace velmora
