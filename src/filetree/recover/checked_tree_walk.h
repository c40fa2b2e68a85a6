// The walk of a folder's checked subtree that saving follows: depth first in sibling order,
// each checked subfolder created below its parent's folder as the walk enters it.
#pragma once

#include <optional>
#include <string>

#include "filetree/file_node.h"

namespace velmora {

class ICheckedTreeVisitor {
 public:
  virtual ~ICheckedTreeVisitor() = default;
  // A checked file and the folder it goes into (nullopt: its folder could not be created, or
  // the walk was given none). False ends the walk.
  virtual bool File(CFileNode* file, const std::optional<std::string>& folder) = 0;
  // The walk enters a checked folder whose destination is `folder` (after creating it), and
  // leaves it after its last child. The walk's own folder is entered first and left last.
  virtual void EnterFolder(const std::optional<std::string>& /*folder*/) {}
  virtual void LeaveFolder() {}
};

// Walks the checked children of `folder`. Subfolders are created below `destinationFolder`
// (a taken name gets a numbered variant, never a merge); a folder that cannot be created, and
// everything below it, has no destination. Files and folders that are not checked at all are
// passed over. False when the visitor ended the walk. Deep trees are walked with an explicit
// stack, never by recursion.
bool WalkCheckedTree(CFileNode* folder, const std::optional<std::string>& destinationFolder,
                     ICheckedTreeVisitor* visitor);

}  // namespace velmora
