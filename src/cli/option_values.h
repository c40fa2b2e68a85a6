// Number values of options, checked as a user types them: digits only, within a stated range,
// so that a mistake is named with the range instead of wrapping round or being cut short.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velmora::cli {

// The value of `text` when it is a decimal whole number from `min` to `max`; otherwise
// nullopt and `*message` says, for `option`, what was wrong and which values are allowed.
std::optional<int64_t> ParseWholeNumber(const std::string& option, const std::string& text, int64_t min,
                                        int64_t max, std::string* message);

}  // namespace velmora::cli
