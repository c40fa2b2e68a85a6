// NTFS mapping pairs: the compressed run list of a non-resident attribute. Each run is a
// header byte (low nibble: size of the length field, high nibble: size of the offset field),
// an unsigned length and a signed offset relative to the previous run's start; an offset
// field of size 0 marks a sparse run. A zero header byte ends the list.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "filetree/data_run.h"
#include "storage/devices/byte_reader.h"

namespace velmora {

class IDataRunList;

// The header shapes a data attribute must have to pass record validation: both field sizes at
// most 4 and a terminating zero inside `bytes`.
bool MappingPairsAreWellFormed(ByteSpan bytes);

// Decodes `bytes` into runs. Fails, adding nothing, on a field size above 8, a run of length
// 0 or one whose length does not fit in 63 bits, a start cluster that falls below 0 or
// overflows, or a run that ends past `clusterLimit` (the volume's cluster count when known).
// The list may end at a zero byte or at the end of `bytes`.
bool DecodeMappingPairs(ByteSpan bytes, std::vector<DataRun>& runs,
                        int64_t clusterLimit = std::numeric_limits<int64_t>::max());
bool DecodeMappingPairs(ByteSpan bytes, IDataRunList& list,
                        int64_t clusterLimit = std::numeric_limits<int64_t>::max());

}  // namespace velmora
