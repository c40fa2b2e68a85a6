/*
 * Sets check marks through the root node and reads the root's counters back for the summary.
 * SetFolder marks a whole subtree in one call, while SetEach marks nodes singly and so has to
 * bring folder states and counters up to date itself. Summary and CheckedFileCount read the
 * counters as they stand, so both bulk operations end with a recount.
 */
#include "app/screens/browser_checks.h"

#include "app/format_byte_size.h"
#include "app/screens/ui_text.h"
#include "filetree/file_flags.h"
#include "filetree/file_system_node.h"

namespace velmora {
namespace {

// Replaces the first %1 and the first %2; a format without one of them is left as it is.
std::string Fill(std::string format, const std::string& first, const std::string& second) {
  if (size_t at = format.find("%1"); at != std::string::npos) format.replace(at, 2, first);
  if (size_t at = format.find("%2"); at != std::string::npos) format.replace(at, 2, second);
  return format;
}

}  // namespace

void BrowserChecks::Toggle(CFileNode* node) { root_->ApplyCheckState(node, false, CHECK_TOGGLE); }

void BrowserChecks::SetFolder(CFileNode* folder, bool checked) {
  if (folder == nullptr || folder->firstChild == nullptr) return;
  root_->ApplyCheckState(folder, false, checked ? CHECK_FULL : CHECK_NONE);
  root_->RecountCheckCounters();
}

void BrowserChecks::SetEach(const std::vector<CFileNode*>& nodes, bool checked) {
  if (nodes.empty()) return;
  for (CFileNode* node : nodes) root_->ApplyCheckState(node, true, checked ? CHECK_FULL : CHECK_NONE);
  // Each node was set alone: the folders above them take the state their children give.
  root_->RefreshFolderCheckStates(root_);
  // Volumes are recounted before the root, once the folder states are settled; a child that is not
  // a file system node is passed over, since the cast would be wrong for it.
  for (CFileNode* volume = root_->firstChild; volume != nullptr; volume = volume->nextSibling) {
    if (volume->IsFileSystemNode()) static_cast<CFileSystemNode*>(volume)->RecountCheckCounters();
  }
  root_->RecountCheckCounters();
}

std::string BrowserChecks::Summary() const {
  CheckCounters counters;
  root_->GetCheckCounters(&counters);
  return Fill(CountText(UiText::SummaryTotal, UiText::SummaryTotalOne, counters.fileCount),
              FormatByteSize(static_cast<int64_t>(counters.totalBytes)), std::to_string(counters.fileCount)) +
         Fill(CountText(UiText::SummarySelected, UiText::SummarySelectedOne, counters.checkedFileCount),
              FormatByteSize(static_cast<int64_t>(counters.checkedBytes)),
              std::to_string(counters.checkedFileCount));
}

uint32_t BrowserChecks::CheckedFileCount() const {
  CheckCounters counters;
  root_->GetCheckCounters(&counters);
  return counters.checkedFileCount;
}

}  // namespace velmora
