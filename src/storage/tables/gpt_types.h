// The GPT partition types whose partitions are listed. A type GUID is compared as its
// canonical upper-case text: the first three fields are little-endian 32-, 16- and 16-bit
// numbers, the last eight bytes stand in disk order with a hyphen after the second.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "storage/devices/byte_reader.h"

namespace velmora {

struct KnownGPTType {
  const char* guid;         // 36 characters, upper case
  const char* description;  // for people only
};

std::span<const KnownGPTType> KnownGPTTypes();

// The canonical text of the 16-byte GUID at `offset`, or nullopt when it does not fit.
std::optional<std::string> FormatGPTGuid(ByteSpan data, size_t offset);

bool IsKnownGPTType(const std::string& guidText);

}  // namespace velmora
