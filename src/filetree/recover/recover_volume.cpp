/*
 * Runs a recovery job from its checks to its totals, for a whole volume or for one file. Both
 * paths build a RecoveryContext, let the recovery functions fill it, and fold it into the job
 * through StoreOutcome. A volume gets a new folder and is saved by the strategy the job selects,
 * while a single file is written under a temporary name and then renamed. The threaded variants
 * still block their caller until the work ends.
 */
#include "filetree/recover/recover_volume.h"

#include <functional>
#include <iterator>
#include <system_error>
#include <thread>

#include "filetree/recover/card_order_save.h"
#include "filetree/recover/destination.h"
#include "filetree/recover/file_recovery.h"
#include "filetree/recover/node_lock_table.h"
#include "filetree/recover/parallel_save.h"
#include "filetree/recover/safe_name.h"
#include "log/log.h"
#include "platform/errno_text.h"
#include "platform/output_file.h"

namespace velmora {

namespace {

void StoreOutcome(RecoveryJob* job, RecoveryContext& context, RecoverResult result) {
  if (job == nullptr) {
    return;
  }
  // The result is replaced by each call, whereas the counters add up and the aborted flag, once
  // set, stays set.
  job->result = result;
  job->filesSaved += context.filesSaved;
  job->filesFailed += context.filesFailed;
  job->filesDamaged += context.filesDamaged;
  job->bytesWritten += context.bytesWritten;
  // Moved whole when the job has none yet: a volume of many files then holds its outcomes once.
  if (job->outcomes.empty()) {
    job->outcomes = std::move(context.outcomes);
  } else {
    job->outcomes.insert(job->outcomes.end(), std::make_move_iterator(context.outcomes.begin()),
                         std::make_move_iterator(context.outcomes.end()));
  }
  // Swapping with an empty vector releases the storage as well, which clear() would not do.
  std::vector<FileOutcome>().swap(context.outcomes);
  job->aborted = job->aborted || result == RECOVER_ABORTED;
}

// Runs `work` on a new thread and waits for it; false when the thread cannot start.
bool RunOnThread(const std::function<bool()>& work) {
  bool result = false;
  try {
    // Capturing by reference is sound because join() comes before the return, and it also makes
    // the worker's result visible here.
    std::thread worker([&result, &work] { result = work(); });
    worker.join();
  } catch (const std::system_error&) {
    return false;
  }
  return result;
}

bool RecoverSingleFileHere(IFileRecoverCallback* callback, IStorageDev* device, CFileNode* node,
                           RecoveryJob* job, const std::string& path) {
  // Declared first, so it is released last: the node stays locked through the rename and the
  // storing of the outcome.
  NodeLockTable::Guard guard(&NodeLockTable::Instance(), node);
  RecoveryContext context;
  context.callback = callback;
  context.device = device;
  context.recordReader = job != nullptr ? job->recordReader : nullptr;
  context.hashWritten = job != nullptr && job->hashWritten;
  // Starts as failed, so that a temporary file that cannot be created is counted below like any
  // other failure.
  RecoverResult result = RECOVER_FAILED;
  FileOutcome outcome;
  outcome.node = node;
  outcome.path = path;
  // Written under a temporary name beside `path`, which it takes only once it is whole.
  const size_t slash = path.rfind('/');
  // For "/out/a.jpg" this is "/out", for a bare "a.jpg" it is ".", and for "/a.jpg" it is empty,
  // which the added slash turns into the root. Staying in the target's folder lets a plain rename
  // finish the job.
  const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
  std::string partial;
  int error = 0;
  platform::OutputFile created;
  if (!CreatePartialFile(&partial, folder + "/", std::nullopt, &error, &created)) {
    outcome.reason = platform::ErrnoText(error);
  } else {
    result = RecoverFile(&context, node, partial, &created);
    created.Close();
    // The file is closed before it is renamed. If something already exists at `path`, the rename
    // fails and leaves it untouched.
    if (result == RECOVER_OK && !platform::RenameNoReplace(partial, path, &error)) {
      LogW1(L"Error code:%d", error);
      context.failReason = platform::ErrnoText(error);
      // The context may already count this file as saved, so that is taken back; the minimum keeps
      // an unsigned counter at 0 instead of wrapping around.
      context.filesSaved -= std::min<uint64_t>(context.filesSaved, 1);
      context.filesDamaged -= std::min<uint64_t>(context.filesDamaged, context.fileDamaged ? 1 : 0);
      result = RECOVER_FAILED;
      platform::RemoveFile(partial, &error);
    } else if (result != RECOVER_OK) {
      // Unlike a whole file that could not be renamed, which is removed above, an incomplete one
      // is handed over here and the outcome records where it was kept.
      outcome.keptAs = SetAsideIncomplete(partial, path);
    }
    if (result == RECOVER_OK) {
      outcome.saved = true;
      outcome.damaged = context.fileDamaged;
      outcome.sha256 = std::move(context.writtenSha256);
    } else {
      outcome.reason =
          context.failReason.empty() ? std::string("it could not be written") : context.failReason;
    }
  }
  // An aborted recovery is not counted as a failed file; StoreOutcome marks the job as aborted
  // instead.
  if (result == RECOVER_FAILED) {
    LogA2("recover file fail, :%s", path.c_str());
    ++context.filesFailed;
  }
  context.outcomes.push_back(std::move(outcome));
  StoreOutcome(job, context, result);
  return result == RECOVER_OK;
}

}  // namespace

bool RecoverVolume(RecoveryJob* job) {
  if (job == nullptr || job->root == nullptr || job->root->GetProperties() == nullptr) {
    return false;
  }
  std::string destination = job->destination;
  if (destination.empty()) {
    return false;
  }
  if (destination.back() != '/') {
    destination.push_back('/');
  }
  // Checked before the folder is created, so a refused job leaves nothing behind.
  if (!platform::IsExistingDirectory(destination) ||
      job->root->GetProperties()->GetCheckState() == CHECK_NONE) {
    return false;
  }
  std::string folder = destination + SafeNameOf(job->root->GetProperties());
  int error = 0;
  // The name is passed by pointer because it may come back numbered, so the job records it and the
  // save uses it only after this call.
  if (!CreateFolder(&folder, &error)) {
    LogW1(L"Error code:%d", error);
    return false;
  }
  job->createdFolder = folder;
  RecoveryContext context;
  context.callback = job->callback;
  context.device = job->device;
  context.recordReader = job->recordReader;
  context.hashWritten = job->hashWritten;
  // The new folder serves both as the root destination, with a trailing slash, and as the folder
  // for the root's own files. An abort still makes this function return true; callers learn of it
  // from the job.
  const RecoverResult result =
      job->cardOrder ? RecoverFolderInCardOrder(&context, folder + "/", job->root, folder, job->saveWorkers)
                     : RecoverFolderOnWorkers(&context, folder + "/", job->root, folder, job->saveWorkers);
  StoreOutcome(job, context, result);
  return true;
}

bool RecoverVolumeAsync(RecoveryJob* job) {
  return RunOnThread([job] { return RecoverVolume(job); });
}

bool RecoverSingleFile(IFileRecoverCallback* callback, IStorageDev* device, CFileNode* node, RecoveryJob* job,
                       const std::string& path, bool threaded) {
  if (node == nullptr) {
    return false;
  }
  if (!threaded) {
    return RecoverSingleFileHere(callback, device, node, job, path);
  }
  // The node's lock is taken inside the call, hence on the new thread, which also releases it.
  return RunOnThread([&] { return RecoverSingleFileHere(callback, device, node, job, path); });
}

}  // namespace velmora
