// The found tree as the command line shows it: one line per file, or JSON for scripts.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/file_verdicts.h"
#include "app/report_fields.h"
#include "filetree/file_flags.h"

namespace velmora {
class CFileNode;
}

namespace velmora::cli {

// "2024-05-01T12:34:56" (with "Z" when the time is known to be UTC); empty for an unknown time.
std::string FormatFileTime(FileTime time, bool utc);

// The state word and first-extent offset are the same for the report of a save.
using ::velmora::FirstExtentOffset;
using ::velmora::StateWord;

struct TreeTotals {
  uint64_t files = 0;
  uint64_t bytes = 0;
  uint64_t deleted = 0;  // state not 0: deleted, lost, reconstructed
  uint64_t carved = 0;
  uint64_t damaged = 0;    // some of the data lies in sectors that could not be read
  VerdictCounts verdicts;  // counted with `withVerdicts`
};

// Which files to show; an empty filter shows every file.
using FileFilter = std::function<bool(CFileNode*)>;

// Prints every file below `root` that the filter takes, one line each: size, state,
// modification time, path (with control and other non-printing characters of the names
// escaped), and "  [damaged]" after a file whose data could not all be read.
// With `withVerdicts`, each line shows the file's verdict before its path.
TreeTotals PrintTree(CFileNode* root, std::FILE* out, const FileFilter& filter = {},
                     bool withVerdicts = false);

// "Verdicts: 12 intact, 1 damaged, 2 overwritten, 5 unchecked." on stdout.
void PrintVerdictCounts(const VerdictCounts& counts);

// Counts without printing.
TreeTotals CountTree(CFileNode* root, const FileFilter& filter = {}, bool withVerdicts = false);

// The tree as JSON; with a filter, only the files it takes and the folders on their paths.
// With `withVerdicts`, every file has "verdict" and "verdictReason".
nlohmann::ordered_json TreeToJson(CFileNode* root, const FileFilter& filter = {}, bool withVerdicts = false);

// The same tree written to `out` as it is walked, node by node, never held whole: a card of
// millions of files costs the memory of one node's JSON. Laid out as `dump(2)` lays out a
// value nested `level` deep. False when writing failed.
bool WriteTreeJson(std::FILE* out, CFileNode* root, int level, const FileFilter& filter = {},
                   bool withVerdicts = false);

}  // namespace velmora::cli
