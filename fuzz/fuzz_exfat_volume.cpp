// libFuzzer target: arbitrary bytes as an exFAT volume.
#include <cstddef>
#include <cstdint>

#include "scanners/exfat/exfat_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velmora::FuzzExFATVolume(data, size);
  return 0;
}
