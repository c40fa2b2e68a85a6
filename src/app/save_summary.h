// What one save of checked files came to, as the result window and the saved-files report
// tell it: files written whole (damaged ones among them, whose unreadable sectors are zeros),
// files that could not be written, with why, and files the save never reached.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velmora {

struct SaveSummary {
  uint64_t filesSaved, filesDamaged, filesFailed, filesSkipped, bytesSaved;
  bool stopped;
  std::vector<std::pair<std::string, std::string>> failures; /* path, reason */
};

}  // namespace velmora
