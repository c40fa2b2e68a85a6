// libFuzzer target: arbitrary bytes as a device, carved by every analyser.
#include <cstddef>
#include <cstdint>

#include "analyser_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return velmora::RunAnalysersOnInput(data, size);
}
