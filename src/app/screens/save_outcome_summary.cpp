#include "app/screens/save_outcome_summary.h"

#include "filetree/file_system_node.h"

namespace velmora {
namespace {

// A failed entry stands for one file, or for every checked file of a volume whose folder
// could not be created.
uint64_t FilesOfFailure(const FileOutcome& failed) {
  if (failed.node == nullptr || !failed.node->IsFileSystemNode() || failed.node->parent == nullptr ||
      failed.node->parent->parent != nullptr) {
    return 1;
  }
  CheckCounters counters;
  static_cast<CFileSystemNode*>(failed.node)->GetCheckCounters(&counters);
  return counters.checkedFileCount > 0 ? counters.checkedFileCount : 1;
}

}  // namespace

SaveSummary SummaryOfOutcome(const SaveOutcome& outcome, uint64_t checkedFiles) {
  SaveSummary summary{};
  summary.filesSaved = outcome.filesSaved;
  summary.filesDamaged = outcome.filesDamaged;
  summary.bytesSaved = outcome.bytesWritten;
  summary.stopped = outcome.cancelled;
  for (const FileOutcome& failed : outcome.failed) {
    summary.filesFailed += FilesOfFailure(failed);
    summary.failures.emplace_back(failed.path, failed.reason);
  }
  const uint64_t done = summary.filesSaved + summary.filesFailed;
  summary.filesSkipped = checkedFiles > done ? checkedFiles - done : 0;
  return summary;
}

}  // namespace velmora
