// libFuzzer target: arbitrary bytes as a FAT volume (boot sector, FATs, directories).
#include <cstddef>
#include <cstdint>

#include "scanners/fat/fat_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velmora::FuzzFATBootSector(data, size);
  return 0;
}
