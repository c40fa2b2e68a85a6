/*
 * Keeps the checked-file counters of a volume root in step with the check states held in the
 * tree's properties. ApplyCheckState sets a whole subtree and tallies, in the same pass, what its
 * files held before; that difference then goes into the counters of the volume roots from the node
 * upward, so no recount is needed. Folder states above the node are derived again from their
 * children. RecountCheckCounters and RefreshFolderCheckStates rebuild counters and folder states
 * from the tree when states were changed without this path.
 */
#include "filetree/file_system_node.h"

#include <cstring>
#include <vector>

namespace velmora {

namespace {

uint8_t CheckStateOf(const CFileNode* node) {
  return node->properties != nullptr ? node->properties->GetCheckState() : CHECK_NONE;
}

void CountFile(IFileProperties* p, CheckCounters* counters) {
  int64_t size = p->GetSize();
  // A size of zero or below adds no bytes, so a negative one cannot turn into a huge unsigned
  // total.
  uint64_t bytes = size > 0 ? static_cast<uint64_t>(size) : 0;
  uint16_t attributes = p->GetAttributes();
  bool checked = p->GetCheckState() == CHECK_FULL;
  bool compressed = (attributes & ATTR_COMPRESSED) != 0;
  bool encrypted = (attributes & ATTR_ENCRYPTED) != 0;
  counters->fileCount += 1;
  counters->totalBytes += bytes;
  counters->compressedCount += compressed ? 1 : 0;
  counters->encryptedCount += encrypted ? 1 : 0;
  if (checked) {
    counters->checkedFileCount += 1;
    counters->checkedBytes += bytes;
    counters->checkedCompressedCount += compressed ? 1 : 0;
    counters->checkedEncryptedCount += encrypted ? 1 : 0;
  }
}

// Visits the subtree of `node` breadth-first, the node first.
template <typename Node, typename Visit>
void BreadthFirst(Node* node, Visit visit) {
  // Entries are never removed, so the vector ends up with one pointer per node of the subtree. The
  // loop goes by index because push_back may move the storage.
  std::vector<Node*> queue{node};
  for (size_t head = 0; head < queue.size(); ++head) {
    Node* current = queue[head];
    visit(current);
    for (Node* child = current->firstChild; child != nullptr; child = child->nextSibling) {
      queue.push_back(child);
    }
  }
}

// A checked counter moves from `before` to `after`; a counter that was already out of
// step with the tree stops at 0 rather than wrapping round.
template <typename T>
void Shift(T* counter, T before, T after) {
  if (after >= before) {
    *counter += after - before;
  } else {
    // With before 3 and after 0 the drop is 3: a counter of 5 becomes 2, a counter of 2 becomes 0.
    T drop = before - after;
    *counter = *counter > drop ? *counter - drop : 0;
  }
}

// Applies what the subtree contributes once its files all have `target`: every file was
// counted in `delta` with its old state; afterwards all of them are checked (CHECK_FULL)
// or none are.
void Adjust(CheckCounters* counters, const CheckCounters& delta, uint8_t target) {
  // For a subtree of 10 files with 3 checked, CHECK_FULL raises the file counter by 7 and any
  // other target lowers it by 3.
  bool full = target == CHECK_FULL;
  Shift(&counters->checkedFileCount, delta.checkedFileCount, full ? delta.fileCount : 0u);
  Shift(&counters->checkedBytes, delta.checkedBytes, full ? delta.totalBytes : uint64_t{0});
  Shift(&counters->checkedCompressedCount, delta.checkedCompressedCount, full ? delta.compressedCount : 0u);
  Shift(&counters->checkedEncryptedCount, delta.checkedEncryptedCount, full ? delta.encryptedCount : 0u);
}

}  // namespace

uint8_t CheckStateFromChildren(const CFileNode* folder) {
  // A folder without children keeps this starting value and yields CHECK_FULL, so callers must
  // handle empty folders themselves.
  bool allFull = true;
  bool anyChecked = false;
  for (const CFileNode* child = folder->firstChild; child != nullptr; child = child->nextSibling) {
    uint8_t state = CheckStateOf(child);
    allFull = allFull && state == CHECK_FULL;
    anyChecked = anyChecked || state == CHECK_FULL || state == CHECK_PARTIAL;
  }
  if (allFull) {
    return CHECK_FULL;
  }
  return anyChecked ? CHECK_PARTIAL : CHECK_NONE;
}

CheckCounters CountSubtree(const CFileNode* node) {
  CheckCounters counters;
  if (node == nullptr) {
    return counters;
  }
  BreadthFirst(node, [&](const CFileNode* current) {
    // Directories and nodes without properties are not counted, but the walk still goes on to
    // their children.
    if (current->properties != nullptr && !current->IsDirectory()) {
      CountFile(current->properties, &counters);
    }
  });
  return counters;
}

bool CFileSystemNode::GetVolumeLocation(uint64_t* start, int32_t* clusterSectors) {
  if (start != nullptr) {
    *start = startSector;
  }
  if (clusterSectors != nullptr) {
    *clusterSectors = static_cast<int32_t>(sectorsPerCluster);
  }
  return true;
}

void CFileSystemNode::SetVolumeLocation(uint64_t start, int32_t clusterSectors) {
  startSector = start;
  sectorsPerCluster = static_cast<uint32_t>(clusterSectors);
}

bool CFileSystemNode::GetViewInfo(void* out) {
  if (out == nullptr) {
    return false;
  }
  // `out` must have room for the full record, as its size cannot be checked here.
  std::memcpy(out, viewInfo.data(), viewInfo.size());
  return true;
}

bool CFileSystemNode::SetViewInfo(const void* in) {
  if (in == nullptr) {
    return false;
  }
  std::memcpy(viewInfo.data(), in, viewInfo.size());
  return true;
}

bool CFileSystemNode::ApplyCheckState(CFileNode* node, bool selfOnly, uint8_t request) {
  if (node == nullptr || request > CHECK_TOGGLE) {
    return false;
  }
  uint8_t target = request;
  if (request == CHECK_TOGGLE) {
    // The toggle is settled once, from `node` alone, before any state changes. The whole subtree
    // thus gets one target instead of each file flipping by itself.
    target = CheckStateOf(node) == CHECK_FULL ? CHECK_NONE : CHECK_FULL;
  }
  // Counters and ancestors are not touched on this path, so they keep their old values until they
  // are rebuilt.
  if (selfOnly) {
    if (node->properties != nullptr) {
      node->properties->SetCheckState(target);
    }
    return true;
  }
  CheckCounters delta;
  BreadthFirst(node, [&](CFileNode* current) {
    if (current->properties == nullptr) {
      return;
    }
    if (!current->IsDirectory()) {
      // Counting has to come before SetCheckState, because CountFile reads the old state and
      // Adjust needs it as the starting point.
      CountFile(current->properties, &delta);
    }
    current->properties->SetCheckState(target);
  });
  // The loop below starts at the parent, so a volume root passed as `node` has its own counters
  // adjusted here, and only once.
  if (node->IsFileSystemNode()) {
    Adjust(&static_cast<CFileSystemNode*>(node)->checkCounters, delta, target);
  }
  // Going upward matters: each folder reads the state of the child folder that was updated one
  // step earlier. The walk does not stop at the first volume root, so outer roots get the same
  // change.
  for (CFileNode* ancestor = node->parent; ancestor != nullptr; ancestor = ancestor->parent) {
    if (ancestor->properties != nullptr) {
      ancestor->properties->SetCheckState(CheckStateFromChildren(ancestor));
    }
    if (ancestor->IsFileSystemNode()) {
      Adjust(&static_cast<CFileSystemNode*>(ancestor)->checkCounters, delta, target);
    }
  }
  return true;
}

int32_t CFileSystemNode::MarkNode(CFileNode* node, uint8_t value) {
  if (node == nullptr || node->properties == nullptr) {
    return 0;
  }
  return node->properties->SetMark(value);
}

bool CFileSystemNode::GetCheckCounters(CheckCounters* out) {
  if (out == nullptr) {
    return false;
  }
  *out = checkCounters;
  return true;
}

void CFileSystemNode::RecountCheckCounters() { checkCounters = CountSubtree(this); }

void CFileSystemNode::RefreshFolderCheckStates(CFileNode* folder) {
  if (folder == nullptr || !folder->IsDirectory()) {
    return;
  }
  // Folders in pre-order, descending through folders only; handled backwards, every
  // folder comes after all the folders below it.
  std::vector<CFileNode*> folders;
  std::vector<CFileNode*> pending{folder};
  while (!pending.empty()) {
    CFileNode* current = pending.back();
    pending.pop_back();
    folders.push_back(current);
    for (CFileNode* child = current->firstChild; child != nullptr; child = child->nextSibling) {
      if (child->IsDirectory()) {
        pending.push_back(child);
      }
    }
  }
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    // An empty folder is skipped because CheckStateFromChildren would report it as fully checked.
    if ((*it)->firstChild != nullptr) {
      (*it)->properties->SetCheckState(CheckStateFromChildren(*it));
    }
  }
}

void CFileSystemNode::SetVolumeLabel(const char16_t* text) {
  if (text == nullptr) {
    volumeLabel.reset();
    volumeLabelLength = 0;
    return;
  }
  // The text must end in a zero. An empty text stores an empty label, which is not the same as
  // having none.
  std::u16string_view label(text);
  volumeLabel = std::u16string(label.substr(0, VOLUME_LABEL_MAX));
  volumeLabelLength = static_cast<uint32_t>(volumeLabel->size());
}

const char16_t* CFileSystemNode::GetVolumeLabel() const {
  // The pointer is good only until the label is set again or the node is deleted.
  return volumeLabel ? volumeLabel->c_str() : nullptr;
}

}  // namespace velmora
