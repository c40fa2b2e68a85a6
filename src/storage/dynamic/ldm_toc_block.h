// TOCBLOCK: the LDM database's table of contents, at sectors 1 and 2 of the database (copies
// near its end). It names two regions by 8-byte names: "config" (the VMDB and its VBLKs) and
// "log" (the transaction log), each with a start and a size in sectors from the database start.
#pragma once

#include <cstdint>
#include <optional>

#include "storage/devices/byte_reader.h"

namespace velmora {

struct LdmTocBlock {
  int64_t configStart = 0;
  int64_t configSize = 0;
  int64_t logStart = 0;
  int64_t logSize = 0;
};

// nullopt without the "TOCBLOCK" magic or without a "config" region.
std::optional<LdmTocBlock> ParseLdmTocBlock(ByteSpan sector);

}  // namespace velmora
