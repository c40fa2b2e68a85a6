/*
 * Maintains a tree whose links live in the nodes themselves: parent, first and last child, next
 * sibling. Questions about the volume climb the parent chain to the nearest file system node,
 * which answers them. DeleteTree frees nodes together with their properties, so both must come
 * from new and belong to the tree alone.
 */
#include "filetree/file_node.h"

#include <vector>

namespace velmora {

bool CFileNode::GetVolumeLocation(uint64_t* startSector, int32_t* sectorsPerCluster) {
  for (CFileNode* node = parent; node != nullptr; node = node->parent) {
    if (node->IsFileSystemNode()) {
      return node->GetVolumeLocation(startSector, sectorsPerCluster);
    }
  }
  // Either pointer may be null; on failure the outputs are zeroed so that callers see no stale
  // values.
  if (startSector != nullptr) {
    *startSector = 0;
  }
  if (sectorsPerCluster != nullptr) {
    *sectorsPerCluster = 0;
  }
  return false;
}

// A node that reaches this implementation is no volume root itself, so the walk starts
// at the parent.
int32_t CFileNode::GetFileSystemType() {
  for (CFileNode* node = parent; node != nullptr; node = node->parent) {
    if (node->IsFileSystemNode()) {
      return node->GetFileSystemType();
    }
  }
  return FILE_TREE_UNKNOWN_FILE_SYSTEM;
}

// Inserts at the front in constant time, so adding a, b, c lists them as c, b, a. The child must
// not be linked under another parent, whose links would stay unchanged.
void CFileNode::AddChild(CFileNode* child) {
  if (child == nullptr) {
    return;
  }
  child->parent = this;
  child->nextSibling = firstChild;
  firstChild = child;
  if (lastChild == nullptr) {
    lastChild = child;
  }
}

void CFileNode::AppendChild(CFileNode* child) {
  if (child == nullptr) {
    return;
  }
  child->parent = this;
  child->nextSibling = nullptr;
  if (firstChild == nullptr) {
    firstChild = child;
  }
  // The last child pointer spares a walk along the siblings and keeps the order of insertion.
  if (lastChild != nullptr) {
    lastChild->nextSibling = child;
  }
  lastChild = child;
}

// Siblings link forward only, so the predecessor is searched from the first child. The removed
// node is detached but not freed.
bool CFileNode::RemoveChild(CFileNode* child) {
  if (child == nullptr) {
    return false;
  }
  CFileNode* previous = nullptr;
  CFileNode* node = firstChild;
  while (node != nullptr && node != child) {
    previous = node;
    node = node->nextSibling;
  }
  if (node == nullptr) {
    return false;
  }
  if (previous == nullptr) {
    firstChild = child->nextSibling;
  } else {
    previous->nextSibling = child->nextSibling;
  }
  // For an only child previous is null, which leaves both ends of the list null.
  if (lastChild == child) {
    lastChild = previous;
  }
  child->parent = nullptr;
  child->nextSibling = nullptr;
  return true;
}

bool CFileNode::IsDirectory() const {
  return properties != nullptr && (properties->GetAttributes() & ATTR_DIRECTORY) != 0;
}

// Climbs from the given node, so the cost is its depth; a null node gives false.
bool CFileNode::IsAncestorOrSelfOf(const CFileNode* node) const {
  for (const CFileNode* n = node; n != nullptr; n = n->parent) {
    if (n == this) return true;
  }
  return false;
}

void DeleteTree(CFileNode* node) {
  if (node == nullptr) {
    return;
  }
  // Detaching first leaves the surviving parent and siblings without a pointer to freed memory.
  if (node->parent != nullptr) {
    node->parent->RemoveChild(node);
  }
  // Pre-order with an explicit stack; read backwards it lists every child before its
  // parent, which is the order in which nodes may be deleted.
  std::vector<CFileNode*> order;
  std::vector<CFileNode*> pending{node};
  while (!pending.empty()) {
    CFileNode* current = pending.back();
    pending.pop_back();
    order.push_back(current);
    for (CFileNode* child = current->firstChild; child != nullptr; child = child->nextSibling) {
      pending.push_back(child);
    }
  }
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    delete (*it)->properties;
    delete *it;
  }
}

}  // namespace velmora
