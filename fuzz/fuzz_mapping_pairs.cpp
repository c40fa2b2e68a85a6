// libFuzzer target: arbitrary bytes as the mapping pairs of a non-resident attribute.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "filetree/data_run.h"
#include "scanners/ntfs/mapping_pairs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const velmora::ByteSpan bytes(data, size);
  velmora::MappingPairsAreWellFormed(bytes);
  std::vector<velmora::DataRun> runs;
  velmora::DecodeMappingPairs(bytes, runs, 1 << 20);
  return 0;
}
