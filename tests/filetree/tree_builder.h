// Small trees for tests: nodes with CMyFileProperties, owned through TreePtr.
#pragma once

#include <cstdint>
#include <string>

#include "filetree/file_node.h"
#include "filetree/file_system_node.h"
#include "filetree/my_file_properties.h"

namespace velmora::test {

// Builds trees by hand: each helper allocates a node, gives it CMyFileProperties and appends it to
// its parent, so PropsOf can cast without a check.
inline CMyFileProperties* PropsOf(CFileNode* node) {
  return static_cast<CMyFileProperties*>(node->GetProperties());
}

// The new file has no run list; a test that needs extents attaches one afterwards through PropsOf.
inline CFileNode* AddFile(CFileNode* parent, const std::u16string& name, int64_t size,
                          uint16_t attributes = 0) {
  auto* node = new CFileNode;
  auto* props = new CMyFileProperties(name, attributes);
  props->SetSize(size);
  node->SetProperties(props);
  parent->AppendChild(node);
  return node;
}

inline CFileNode* AddFolder(CFileNode* parent, const std::u16string& name) {
  auto* node = new CFileNode;
  node->SetProperties(new CMyFileProperties(name, ATTR_DIRECTORY));
  parent->AppendChild(node);
  return node;
}

// Returns a bare pointer, so the caller has to put it into a TreePtr. The volume's location is
// still to be set.
inline CFileSystemNode* MakeRoot(const std::u16string& name, int32_t type) {
  auto* root = new CFileSystemNode;
  root->SetProperties(new CMyFileProperties(name, ATTR_DIRECTORY));
  root->SetFileSystemType(type);
  return root;
}

}  // namespace velmora::test
