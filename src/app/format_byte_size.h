// Sizes as every screen and the command line write them: "877 B", "1.50 KB", "248.2 MB".
#pragma once

#include <cstdint>
#include <string>

namespace velmora {

// Whole bytes below 1024; above, divides by 1024 (up to TB) while the value would print as
// 1024 or more, prints three significant digits (no fewer than one decimal) and appends
// KB, MB, GB or TB after a space.
std::string FormatByteSize(int64_t bytes);

}  // namespace velmora
