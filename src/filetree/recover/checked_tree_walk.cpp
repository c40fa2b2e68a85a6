/*
 * Drives a visitor over a folder's checked descendants with a stack of frames, each holding the
 * next sibling to visit and the destination for that folder's files. A subfolder's creation is
 * attempted before its frame is pushed, so its files are reported only after the outcome is known.
 * When File returns false the walk stops at once, without LeaveFolder for the folders still open.
 */
#include "filetree/recover/checked_tree_walk.h"

#include <vector>

#include "filetree/file_properties.h"
#include "filetree/recover/destination.h"
#include "filetree/recover/safe_name.h"

namespace velmora {

namespace {

struct FolderFrame {
  CFileNode* next;
  std::optional<std::string> destination;
};

std::optional<std::string> CreateSubfolder(const std::optional<std::string>& parent,
                                           IFileProperties* properties) {
  if (!parent) {
    return std::nullopt;
  }
  std::string path = *parent + "/" + SafeNameOf(properties);
  if (CreateFolder(&path)) {
    return path;
  }
  return std::nullopt;
}

}  // namespace

bool WalkCheckedTree(CFileNode* folder, const std::optional<std::string>& destinationFolder,
                     ICheckedTreeVisitor* visitor) {
  std::vector<FolderFrame> stack;
  stack.push_back({folder->firstChild, destinationFolder});
  visitor->EnterFolder(destinationFolder);
  while (!stack.empty()) {
    CFileNode* child = stack.back().next;
    if (child == nullptr) {
      stack.pop_back();
      visitor->LeaveFolder();
      continue;
    }
    // Step past the child before a push for it: the parent's frame then resumes at the next
    // sibling once the subfolder's frame is popped.
    stack.back().next = child->nextSibling;
    IFileProperties* properties = child->GetProperties();
    if (properties == nullptr || properties->GetCheckState() == CHECK_NONE) {
      continue;
    }
    if ((properties->GetAttributes() & ATTR_DIRECTORY) != 0) {
      std::optional<std::string> subfolder = CreateSubfolder(stack.back().destination, properties);
      // The visitor must get the path before the move below empties it into the frame.
      visitor->EnterFolder(subfolder);
      stack.push_back({child->firstChild, std::move(subfolder)});
      continue;
    }
    if (!visitor->File(child, stack.back().destination)) {
      return false;
    }
  }
  return true;
}

}  // namespace velmora
