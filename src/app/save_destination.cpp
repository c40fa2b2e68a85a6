#include "app/save_destination.h"

#include "app/destination_error.h"
#include "app/destination_path_check.h"
#include "app/free_space_check.h"
#include "app/large_file_check.h"
#include "app/source_disk_check.h"
#include "filetree/file_system_node.h"

namespace velmora {
namespace {

DestinationVerdict Refuse(DestinationProblem problem, std::string message, int32_t code = 0) {
  DestinationVerdict verdict;
  verdict.ok = false;
  verdict.problem = problem;
  verdict.code = code;
  verdict.message = std::move(message);
  return verdict;
}

}  // namespace

uint64_t CheckedBytesBelow(CFileNode* root) {
  if (root == nullptr) return 0;
  CheckCounters counters;
  if (root->IsFileSystemNode()) {
    static_cast<CFileSystemNode*>(root)->GetCheckCounters(&counters);
  } else {
    counters = CountSubtree(root);
  }
  return counters.checkedBytes;
}

DestinationVerdict CheckSaveDestination(const std::string& dir, const std::string& sourcePath,
                                        CFileNode* root, bool allowSameDisk, IDestinationVolume& volume) {
  const uint64_t required = CheckedBytesBelow(root);
  DestinationVerdict verdict;
  DestinationError code = CheckDestinationFolder(dir);
  if (code != DEST_OK) {
    verdict = Refuse(DestinationProblem::Path, DestinationErrorText(code), code);
  } else if (!allowSameDisk && IsOnSourceDisk(dir, sourcePath, volume)) {
    verdict = Refuse(DestinationProblem::SameDisk, SAME_DISK_QUESTION);
  } else if (code = ProbeDestinationWritable(dir); code != DEST_OK) {
    verdict = Refuse(DestinationProblem::Path, DestinationErrorText(code), code);
  } else if (!CheckLargeFiles(root, dir, volume)) {
    verdict = Refuse(DestinationProblem::LargeFile, LARGE_FILE_ON_FAT_MESSAGE);
  } else if (!CheckFreeSpace(required, dir, volume)) {
    verdict = Refuse(DestinationProblem::FreeSpace, FREE_SPACE_MESSAGE);
  }
  verdict.requiredBytes = required;
  return verdict;
}

DestinationVerdict CheckSaveDestination(const std::string& dir, const std::string& sourcePath,
                                        CFileNode* root, bool allowSameDisk) {
  CSystemDestinationVolume volume;
  return CheckSaveDestination(dir, sourcePath, root, allowSameDisk, volume);
}

}  // namespace velmora
