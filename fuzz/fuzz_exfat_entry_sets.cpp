// libFuzzer target: arbitrary bytes as the entries of one exFAT directory.
#include <cstddef>
#include <cstdint>

#include "scanners/exfat/exfat_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velmora::FuzzExFATEntrySets(data, size);
  return 0;
}
