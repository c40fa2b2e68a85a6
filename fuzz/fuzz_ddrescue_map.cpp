// libFuzzer target: arbitrary bytes as a GNU ddrescue map file.
#include <cstddef>
#include <cstdint>

#include "storage/devices/ddrescue_map_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velmora::FuzzDdrescueMap(data, size);
  return 0;
}
