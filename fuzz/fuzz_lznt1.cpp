// libFuzzer target: arbitrary bytes as the stored clusters of a compressed unit.
#include <cstddef>
#include <cstdint>

#include "filetree/recover/lznt1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velmora::DecompressLznt1ForFuzzing(data, size);
  return 0;
}
