/*
 * Decides whether recovered files may be written to a folder, and says why not. Each check runs
 * only if the ones before it passed, and a refusal carries the problem kind and the text to show.
 * The volume is reached through an interface passed in by the caller; one overload supplies the
 * running system's. Saving a whole tree sizes the job by its checked files, saving one file by
 * that file's own size.
 */
#include "app/save_destination.h"

#include <filesystem>

#include "app/destination_error.h"
#include "app/destination_path_check.h"
#include "app/free_space_check.h"
#include "app/large_file_check.h"
#include "app/source_disk_check.h"
#include "filetree/file_properties.h"
#include "filetree/file_system_node.h"

namespace velmora {
namespace {

// `code` stays 0 except for Path problems, whose DestinationError the callers pass in.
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
    // Any node other than a volume root keeps no running counters here, so its subtree is walked;
    // the cost grows with the tree.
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
    // `code` is assigned again in the probe's condition further down, so each Path refusal reports
    // the error of its own check.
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
  // Set after the chain because Refuse builds a fresh verdict; this way refusals carry the
  // required size too.
  verdict.requiredBytes = required;
  return verdict;
}

DestinationVerdict CheckSaveDestinationAsking(const std::string& dir, const std::string& sourcePath,
                                              CFileNode* root, IDestinationVolume& volume,
                                              const std::function<bool()>& continueOnSourceDisk) {
  DestinationVerdict verdict = CheckSaveDestination(dir, sourcePath, root, false, volume);
  // Also returns a passing verdict, whose problem is None; only the same-disk case leads to the
  // question.
  if (verdict.problem != DestinationProblem::SameDisk) return verdict;
  if (!continueOnSourceDisk()) {
    verdict.message.clear();
    return verdict;
  }
  // Starts over from the folder check with the source-disk test switched off, so the probe and the
  // size checks that the first run never reached are now made.
  return CheckSaveDestination(dir, sourcePath, root, true, volume);
}

DestinationVerdict CheckSingleFileDestination(const std::string& path, const std::string& sourcePath,
                                              CFileNode* node, IDestinationVolume& volume,
                                              const std::function<bool()>& continueOnSourceDisk) {
  IFileProperties* properties = node != nullptr ? node->GetProperties() : nullptr;
  const int64_t size = properties != nullptr ? properties->GetSize() : 0;
  // For "/out/a.jpg" this is "/out"; the checks below concern the folder, not the file.
  const std::string folder = std::filesystem::path(path).parent_path().string();
  DestinationVerdict verdict;
  verdict.requiredBytes = size > 0 ? static_cast<uint64_t>(size) : 0;
  DestinationError code = CheckDestinationFolder(folder);
  if (code != DEST_OK) return Refuse(DestinationProblem::Path, DestinationErrorText(code), code);
  // The question is asked only when the folder is on the source disk, and before the probe writes
  // there.
  if (IsOnSourceDisk(folder, sourcePath, volume) && !continueOnSourceDisk())
    return Refuse(DestinationProblem::SameDisk, "");
  if (code = ProbeDestinationWritable(folder); code != DEST_OK)
    return Refuse(DestinationProblem::Path, DestinationErrorText(code), code);
  // A size exactly at the limit is refused as well. The file system name is fetched only for files
  // that large.
  if (size >= FAT_FILE_SIZE_LIMIT && IsFatFileSystemCode(GetFileSystemCode(volume.FileSystemName(folder))))
    return Refuse(DestinationProblem::LargeFile, LARGE_FILE_ON_FAT_MESSAGE);
  if (!CheckFreeSpace(verdict.requiredBytes, folder, volume))
    return Refuse(DestinationProblem::FreeSpace, FREE_SPACE_MESSAGE);
  // Only this passing verdict carries requiredBytes; the refusals above return a fresh one with 0.
  return verdict;
}

DestinationVerdict CheckSaveDestination(const std::string& dir, const std::string& sourcePath,
                                        CFileNode* root, bool allowSameDisk) {
  CSystemDestinationVolume volume;
  return CheckSaveDestination(dir, sourcePath, root, allowSameDisk, volume);
}

}  // namespace velmora
