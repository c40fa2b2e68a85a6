// A node of the tree of found files: links to its parent and children and one properties
// object. It knows nothing of any file system.
//
// Children form a singly linked list with a tail pointer, so that appending is constant
// time: firstChild -> nextSibling -> ... ends at lastChild, and every child's parent is
// the node. Trees reach hundreds of thousands of nodes and may be very deep, so nothing
// here recurses along the tree.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "filetree/file_properties.h"
#include "filetree/file_verdict.h"

namespace velmora {

class CFileNode {
 public:
  CFileNode() = default;
  // Deletes neither children nor properties: DeleteTree does.
  virtual ~CFileNode() = default;
  CFileNode(const CFileNode&) = delete;
  CFileNode& operator=(const CFileNode&) = delete;

  virtual bool IsFileSystemNode() { return false; }
  // Asks the nearest volume root above this node; without one stores 0 and 0 and
  // returns false.
  virtual bool GetVolumeLocation(uint64_t* startSector, int32_t* sectorsPerCluster);
  // The FileSystemType of the nearest volume root, this node included; 7 without one.
  virtual int32_t GetFileSystemType();

  // Puts `child` in front of the children.
  void AddChild(CFileNode* child);
  // Puts `child` behind the children: scanners append, so siblings keep the order in
  // which they were found.
  void AppendChild(CFileNode* child);
  // Unlinks `child` (false when it is not a child of this node). The removed node keeps
  // its own children; its parent and nextSibling become null.
  bool RemoveChild(CFileNode* child);

  IFileProperties* GetProperties() const { return properties; }
  // The node owns `p` from now on (DeleteTree deletes it).
  void SetProperties(IFileProperties* p) { properties = p; }
  // Frees the properties the node has and owns `p` instead.
  void ResetProperties(std::unique_ptr<IFileProperties> p) {
    delete properties;
    properties = p.release();
  }
  // A scanner's own link while it builds the tree; never read or freed here.
  void SetScanRecord(void* record) { scanRecord = record; }

  bool IsDirectory() const;
  // A folder in the browser's sense: it has children or the directory attribute.
  bool IsFolder() const { return firstChild != nullptr || IsDirectory(); }
  // Whether this node is `node` or lies above it: linking this node under `node` would
  // make the tree a loop.
  bool IsAncestorOrSelfOf(const CFileNode* node) const;

  CFileNode* parent = nullptr;
  CFileNode* firstChild = nullptr;
  CFileNode* nextSibling = nullptr;
  IFileProperties* properties = nullptr;
  void* scanRecord = nullptr;
  CFileNode* lastChild = nullptr;
  // Some of the file's data lies in sectors of the source that could not be read: it is
  // saved with zeros there.
  bool damaged = false;
  // What the file's own content says of it (ComputeFileVerdicts); null until it was judged.
  // Preview, the browser and saving read the one judgement.
  std::unique_ptr<VerdictResult> verdict;
};

// Deletes `node`, its whole subtree and every properties object in it, children before
// their parent. A node that still has a parent is unlinked from it first, so the parent
// never keeps a dangling child.
void DeleteTree(CFileNode* node);

// Calls `visit(node)` for `root` and every node below it, each parent before its children,
// with an explicit stack instead of recursion.
template <class Visit>
void ForEachNode(CFileNode* root, Visit&& visit) {
  if (root == nullptr) return;
  std::vector<CFileNode*> stack{root};
  while (!stack.empty()) {
    CFileNode* node = stack.back();
    stack.pop_back();
    for (CFileNode* child = node->firstChild; child != nullptr; child = child->nextSibling) {
      stack.push_back(child);
    }
    visit(node);
  }
}

// Owns a whole tree at the edges of the code (the browser, tests).
struct TreeDeleter {
  void operator()(CFileNode* node) const { DeleteTree(node); }
};
using TreePtr = std::unique_ptr<CFileNode, TreeDeleter>;
template <class Node>
using OwnedNode = std::unique_ptr<Node, TreeDeleter>;

// A new node that owns `props` (may be null). The pointer holds the node, its properties
// and any children until AttachChild links it into a tree, so a builder that gives up on a
// node just lets it go.
template <class Node = CFileNode>
OwnedNode<Node> NewTreeNode(std::unique_ptr<IFileProperties> props = nullptr) {
  OwnedNode<Node> node(new Node());
  node->SetProperties(props.release());
  return node;
}

// Puts `node` behind the children of `parent`, which owns it from now on.
template <class Node>
Node* AttachChild(CFileNode* parent, OwnedNode<Node> node) {
  Node* linked = node.release();
  parent->AppendChild(linked);
  return linked;
}

}  // namespace velmora
