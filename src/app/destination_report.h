// The destination checks of `velmora recover`, told for a terminal: each refusal names the
// folder, the check that failed and why, with the figures that decided it.
#pragma once

#include <string>

#include "app/save_destination.h"
#include "filetree/file_node.h"

namespace velmora::cli {

// The checks that need no scan, made before it so that a long scan does not end in a
// refusal: the folder is named, not on the scanned storage (unless `allowSameDisk`), not a
// file, created when missing, writable. False after printing the reason. `created` receives
// the outermost folder this call created ("" when `dir` existed), so that a later refusal
// can take it back.
bool PrepareDestination(const std::string& dir, const std::string& source, bool allowSameDisk,
                        std::string* created = nullptr);

// Removes `dir` and its parents up to `created` (see PrepareDestination) while they are
// empty, so that a refused save leaves nothing behind.
void RemoveCreatedFolders(const std::string& dir, const std::string& created);

// The checks that need the selection: every checked file below `root` fits the
// destination's file system and the free space holds them all. False after printing the
// reason.
bool CheckDestinationForSelection(const std::string& dir, const std::string& source, CFileNode* root,
                                  bool allowSameDisk);

}  // namespace velmora::cli
