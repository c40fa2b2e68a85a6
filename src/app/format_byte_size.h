// Sizes as the interface shows them: "1.500KB", "500.0B", "3.75GB".
#pragma once

#include <cstdint>
#include <string>

namespace velmora {

// Divides by 1024 up to four times while the value is at least 1024, prints three significant
// digits (no fewer than one decimal) and appends B, KB, MB, GB or TB without a space.
std::string FormatByteSize(int64_t bytes);

}  // namespace velmora
