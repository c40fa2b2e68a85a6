/*
 * Applies a FileSelection to a file tree by setting check states, and counts what the verdict
 * options alone kept out. Takes holds the one rule for both, so the counts agree with what gets
 * checked. Verdicts are read from the nodes, so they must be in place before either walk. Both
 * walks use an explicit stack, which keeps deep trees from exhausting the call stack.
 */
#include "app/file_selection.h"

#include "filetree/file_flags.h"
#include "filetree/file_node.h"
#include "filetree/file_properties.h"
#include "filetree/file_system_node.h"
#include "storage/tables/file_system_type.h"

namespace velmora {
namespace {

// `byVerdict` false: what the selection asks for besides the verdicts.
bool Takes(const FileSelection& selection, CFileNode* file, bool byVerdict) {
  IFileProperties* p = file->GetProperties();
  if (!p) return false;
  // Carved files pass even with state 0, because their file system type marks them.
  if (selection.deletedOnly && p->GetState() == 0 && file->GetFileSystemType() != FS_RAW) return false;
  const FileVerdict verdict = file->verdict ? file->verdict->verdict : FileVerdict::Unchecked;
  if (byVerdict && selection.skipOverwritten && verdict == FileVerdict::Overwritten) return false;
  if (byVerdict && selection.intactOnly && verdict != FileVerdict::Intact) return false;
  if (selection.names.empty()) return true;
  const std::u16string_view name = p->GetName() ? p->GetName() : u"";
  for (const auto& matcher : selection.names) {
    if (matcher.Matches(name)) return true;
  }
  return false;
}

}  // namespace

bool SelectionTakes(const FileSelection& selection, CFileNode* file) { return Takes(selection, file, true); }

VerdictLeftOut CountVerdictLeftOut(CFileNode* root, const FileSelection& selection) {
  VerdictLeftOut out;
  if (root == nullptr || (!selection.skipOverwritten && !selection.intactOnly)) return out;
  std::vector<CFileNode*> stack{root};
  while (!stack.empty()) {
    CFileNode* node = stack.back();
    stack.pop_back();
    for (CFileNode* c = node->firstChild; c; c = c->nextSibling) stack.push_back(c);
    // Counts a file only if it passes without the verdict options and fails with them.
    if (node->IsFolder() || !Takes(selection, node, false) || Takes(selection, node, true)) continue;
    // An overwritten file is counted as such even when intactOnly alone excluded it; a damaged one
    // goes to notIntact.
    const bool overwritten = node->verdict && node->verdict->verdict == FileVerdict::Overwritten;
    ++(overwritten ? out.overwritten : out.notIntact);
  }
  return out;
}

uint64_t ApplyFileSelection(CFileSystemNode* root, const FileSelection& selection) {
  uint64_t checked = 0;
  std::vector<CFileNode*> stack;
  // The root is entered by hand and only its children are pushed, so it is not recounted twice. It
  // must not be null.
  std::vector<CFileSystemNode*> volumeRoots{root};
  for (CFileNode* c = root->firstChild; c; c = c->nextSibling) stack.push_back(c);
  while (!stack.empty()) {
    CFileNode* node = stack.back();
    stack.pop_back();
    IFileProperties* p = node->GetProperties();
    if (node->IsFileSystemNode()) volumeRoots.push_back(static_cast<CFileSystemNode*>(node));
    if (node->IsFolder()) {
      if (p) p->SetCheckState(CHECK_NONE);
      for (CFileNode* c = node->firstChild; c; c = c->nextSibling) stack.push_back(c);
      continue;
    }
    const bool take = SelectionTakes(selection, node);
    if (p) p->SetCheckState(take ? CHECK_FULL : CHECK_NONE);
    // A file without properties is never taken, so each one counted here really had its state set.
    checked += take;
  }
  // Folder states derive from their children, so this waits until every file is set; the counters
  // are recounted after it.
  root->RefreshFolderCheckStates(root);
  for (CFileSystemNode* volume : volumeRoots) volume->RecountCheckCounters();
  return checked;
}

}  // namespace velmora
