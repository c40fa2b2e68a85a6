// Choosing the files to save without a browser: every file, or those a script asks for by
// state and name, checked as the browser's check boxes would check them.
#pragma once

#include <cstdint>
#include <vector>

#include "app/name_matcher.h"

namespace velmora {

class CFileNode;
class CFileSystemNode;

struct FileSelection {
  // Only files whose state is not 0 (deleted, lost, reconstructed) and carved files.
  bool deletedOnly = false;
  // Any of these must match the file's name; none given matches every name.
  std::vector<NameMatcher> names;
  // By the verdicts on the nodes (a file not judged counts as unchecked): leave out files
  // judged overwritten, or every file not judged intact.
  bool skipOverwritten = false;
  bool intactOnly = false;
};

// Whether `file` (not a folder) is taken by `selection`.
bool SelectionTakes(const FileSelection& selection, CFileNode* file);

// The files that a selection left out for their verdicts alone: they match everything else
// it asks for. `overwritten` counts those judged overwritten, `notIntact` the others that
// `intactOnly` left out.
struct VerdictLeftOut {
  uint64_t overwritten = 0;
  uint64_t notIntact = 0;
};
VerdictLeftOut CountVerdictLeftOut(CFileNode* root, const FileSelection& selection);

// Sets every file below `root` checked or unchecked by the selection, recomputes the
// folders' states from their children and recounts the counters of every volume root.
// Returns the number of files checked.
uint64_t ApplyFileSelection(CFileSystemNode* root, const FileSelection& selection);

}  // namespace velmora
