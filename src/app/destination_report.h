// The destination checks of a save, told in words: each refusal names the folder, the check
// that failed and why, with the figures that decided it. The command line prints them as
// they are; they name its options where one would change the outcome.
#pragma once

#include <optional>
#include <string>

#include "app/save_destination.h"
#include "filetree/file_node.h"

namespace velmora {

// The checks that need no scan, made before it so that a long scan does not end in a
// refusal: the folder is named, not on the scanned storage (unless `allowSameDisk`), not a
// file, created when missing, writable. Nullopt when it is usable; otherwise the refusal.
// `created` receives the outermost folder this call created ("" when `dir` existed), so that
// a later refusal can take it back.
std::optional<std::string> PrepareDestination(const std::string& dir, const std::string& source,
                                              bool allowSameDisk, std::string* created = nullptr);

// Removes `dir` and its parents up to `created` (see PrepareDestination) while they are
// empty, so that a refused save leaves nothing behind.
void RemoveCreatedFolders(const std::string& dir, const std::string& created);

// The checks that need the selection: every checked file below `root` fits the
// destination's file system and the free space holds them all. Nullopt when they pass;
// otherwise the refusal.
std::optional<std::string> CheckDestinationForSelection(const std::string& dir, const std::string& source,
                                                        CFileNode* root, bool allowSameDisk);

}  // namespace velmora
