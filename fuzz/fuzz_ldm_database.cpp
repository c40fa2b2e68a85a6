// libFuzzer target: arbitrary bytes as an LDM database and its only member disk.
#include <cstddef>
#include <cstdint>

#include "storage/dynamic/ldm_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velmora::FuzzLdmDatabase(data, size);
  return 0;
}
