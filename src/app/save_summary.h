// What one save of checked files came to, as both faces tell it: the command line's summary
// and the wizard's result window read the same figures.
//
// filesSaved counts files written whole (damaged ones among them: saved with zeros where the
// source could not be read, counted again in filesDamaged); filesFailed counts files that
// were not written whole, each once, also those of a folder that could not be created;
// filesSkipped counts checked files the save never reached because it was stopped.
// bytesSaved is the content written into files saved whole. failures lists each failed file
// once, by its absolute destination path, with the reason.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velmora {

struct SaveSummary {
  uint64_t filesSaved = 0, filesDamaged = 0, filesFailed = 0, filesSkipped = 0, bytesSaved = 0;
  bool stopped = false;
  std::vector<std::pair<std::string, std::string>> failures; /* path, reason */
};

}  // namespace velmora
