/*
 * Filters a recovered tree in place by file extension. Each folder is visited twice: first to
 * stack its subfolders, then, once those are pruned, to delete its unwanted children. An emptied
 * subfolder is thus removed when its parent gets its second visit, while the starting node itself
 * stays.
 */
#include "app/prune_to_known_types.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "filetree/file_flags.h"
#include "filetree/file_node.h"
#include "filetree/file_properties.h"
#include "raw/raw_type_catalogue.h"

namespace velmora {
namespace {

// A file without properties or a name cannot be matched, so it is dropped.
bool KeepFile(CFileNode* node, const std::vector<int32_t>& selected) {
  IFileProperties* p = node->GetProperties();
  return p && p->GetName() && SelectedRawTypeOfName(p->GetName(), selected) != 0;
}

}  // namespace

// Only the last dot counts: "a.b.jpg" is looked up as "jpg".
int32_t SelectedRawTypeOfName(std::u16string_view name, const std::vector<int32_t>& selected) {
  const size_t dot = name.rfind(u'.');
  if (dot == std::u16string_view::npos) return 0;
  const RawTypeEntry* entry = RawTypeCatalogue::Instance().FindByExtension(name.substr(dot + 1));
  if (!entry) return 0;
  return std::find(selected.begin(), selected.end(), entry->typeId) != selected.end() ? entry->typeId : 0;
}

bool PruneToKnownTypes(CFileNode* node, const std::vector<int32_t>& selected) {
  // An explicit stack instead of recursion: recovered trees can be deep.
  struct Frame {
    CFileNode* folder;
    bool expanded;
  };
  std::vector<Frame> stack{{node, false}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (!top.expanded) {
      // Set the flag and copy the folder pointer before pushing: push_back may reallocate the
      // stack and leave `top` dangling.
      top.expanded = true;
      CFileNode* folder = top.folder;
      for (CFileNode* child = folder->firstChild; child; child = child->nextSibling) {
        if (child->IsFolder()) stack.push_back({child, false});
      }
      continue;
    }
    // Every subfolder below has been pruned: drop the unwanted files and empty folders here.
    CFileNode* folder = top.folder;
    stack.pop_back();
    for (CFileNode* child = folder->firstChild; child;) {
      // Taken before DeleteTree, after which `child` must not be read.
      CFileNode* next = child->nextSibling;
      const bool keep = child->IsFolder() ? child->firstChild != nullptr : KeepFile(child, selected);
      if (!keep) DeleteTree(child);  // unlinks it from `folder` first
      child = next;
    }
  }
  return node->firstChild != nullptr;
}

}  // namespace velmora
