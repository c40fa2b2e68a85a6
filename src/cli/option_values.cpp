/*
 * Builds the value digit by digit, holding it at INT64_MAX on overflow, and words the error by
 * whether the text was no number or one outside the range.
 */
#include "cli/option_values.h"

namespace velmora::cli {

std::optional<int64_t> ParseWholeNumber(const std::string& option, const std::string& text, int64_t min,
                                        int64_t max, std::string* message) {
  const std::string range = "a whole number from " + std::to_string(min) + " to " + std::to_string(max);
  bool valid = !text.empty() && text.size() <= 19;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') {
      valid = false;
      break;
    }
    // At most 19 digits: fits unless it passes INT64_MAX, caught below.
    if (value > (INT64_MAX - (c - '0')) / 10) {
      value = INT64_MAX;
      break;
    }
    value = value * 10 + (c - '0');
  }
  // Texts of 20 or more characters were marked invalid above; digits alone are made valid again,
  // so that with a smaller `max` the message says "out of range".
  if (!text.empty() && text.size() > 19 && text.find_first_not_of("0123456789") == std::string::npos) {
    valid = true;
    value = INT64_MAX;  // too long to be in range, but a number
  }
  if (!valid) {
    *message = option + ": '" + text + "' is not a number; expected " + range;
    return std::nullopt;
  }
  if (value < min || value > max) {
    *message = option + ": " + text + " is out of range; expected " + range;
    return std::nullopt;
  }
  return value;
}

}  // namespace velmora::cli
