// libFuzzer target: arbitrary bytes as a saved-scan (session) file.
#include <cstddef>
#include <cstdint>

#include "app/scan_session_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velmora::FuzzScanSession(data, size);
  return 0;
}
