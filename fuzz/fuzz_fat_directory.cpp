// libFuzzer target: arbitrary bytes as the clusters of one FAT directory.
#include <cstddef>
#include <cstdint>

#include "scanners/fat/fat_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velmora::FuzzFATDirectory(data, size);
  return 0;
}
