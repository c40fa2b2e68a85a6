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
  std::string json;     // output file, "-" for standard output, empty for text
  bool search = false;  // also run the quick lost-partition search
  std::string session;  // saved-scan file to describe
};

struct TypesOptions {
  bool json = false;
};

// Which found files a command lists (scan) or saves (recover).
struct SelectionOptions {
  bool deletedOnly = false;
  std::vector<std::string> names;  // wildcard masks; any may match
  bool skipOverwritten = false;    // recover only: by the files' verdicts
  bool intactOnly = false;
};

struct ScanCommandOptions {
  std::string source;
  std::string partition;  // 1-based partition record as typed; empty = whole device
  bool rawOnly = false;
  bool noRaw = false;
  std::string types;    // comma-separated extensions; empty = every type
  std::string maxSize;  // as typed; empty = the default limit
  bool prune = false;
  bool lost = false;
  bool noChecks = false;  // verdicts from the file system alone: no file read for its content
  std::string session;    // saved-scan file; empty = none
  std::string map;        // ddrescue map: of IMAGE with `image`, else of SOURCE whose bad blocks are not read
  std::string image;      // rescue image written in the same pass
  SelectionOptions selection;
  std::string json;  // output file, "-" for standard output, empty for text
};

struct RecoverCommandOptions {
  ScanCommandOptions scan;
  std::string destination;
  bool allowSameDisk = false;
  std::string json;
};

}  // namespace velmora::cli
