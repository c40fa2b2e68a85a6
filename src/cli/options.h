// What the command line asked for, as plain values the commands work from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::cli {

struct CommonOptions {
  bool quiet = false;
};

struct InfoOptions {
  std::string source;
  bool json = false;
  bool search = false;  // also run the quick lost-partition search
};

struct ScanCommandOptions {
  std::string source;
  int partition = 0;  // 1-based partition record; 0 = whole device
  bool rawOnly = false;
  bool noRaw = false;
  std::string types;  // comma-separated extensions; empty = every type
  int64_t maxSize = 50000000;
  bool prune = false;
  bool lost = false;
  std::string json;  // output file, "-" for standard output, empty for text
};

struct RecoverCommandOptions {
  ScanCommandOptions scan;
  std::string destination;
  bool deletedOnly = false;
  std::vector<std::string> names;
  bool allowSameDisk = false;
  std::string json;
};

}  // namespace velmora::cli
