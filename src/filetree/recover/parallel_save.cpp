#include "filetree/recover/parallel_save.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "filetree/recover/card_order_save.h"
#include "filetree/recover/checked_tree_walk.h"
#include "filetree/recover/copy_extents.h"
#include "filetree/recover/file_recovery.h"
#include "filetree/recover/preread_dev.h"
#include "filetree/recover/serialized_callback.h"

namespace velmora {

namespace {

struct SaveTask {
  CFileNode* file = nullptr;
  size_t index = 0;     // its place in the walk
  bool toRoot = false;  // its folder could not be created: it goes to the root destination
};

// The files of one destination folder, in walk order. The files of folders that could not be
// created join the walk's own folder's batch, so that everything saved into the root
// destination is named by one worker.
struct FolderBatch {
  std::optional<std::string> folder;
  std::vector<SaveTask> tasks;
};

// Batches from the walk to the workers. The walk waits while `limit` batches wait, so that
// it creates folders only a little ahead of the files written into them.
class BatchQueue {
 public:
  explicit BatchQueue(size_t limit) : limit_(limit) {}

  // False when the save was stopped.
  bool Push(std::unique_ptr<FolderBatch> batch) {
    std::unique_lock<std::mutex> lock(mutex_);
    spaceFreed_.wait(lock, [this] { return waiting_.size() < limit_ || stopped_; });
    if (stopped_) return false;
    waiting_.push_back(std::move(batch));
    batchAdded_.notify_one();
    return true;
  }
  // The next batch; null once the walk is done and every batch is taken, or the save stopped.
  std::unique_ptr<FolderBatch> Pop() {
    std::unique_lock<std::mutex> lock(mutex_);
    batchAdded_.wait(lock, [this] { return !waiting_.empty() || done_ || stopped_; });
    if (stopped_ || waiting_.empty()) return nullptr;
    std::unique_ptr<FolderBatch> batch = std::move(waiting_.front());
    waiting_.pop_front();
    spaceFreed_.notify_one();
    return batch;
  }
  // The walk has handed over its last batch.
  void Finish() {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
    batchAdded_.notify_all();
  }
  // A stop: batches not taken yet are dropped.
  void Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    waiting_.clear();
    batchAdded_.notify_all();
    spaceFreed_.notify_all();
  }

 private:
  const size_t limit_;
  std::mutex mutex_;
  std::condition_variable batchAdded_;
  std::condition_variable spaceFreed_;
  std::deque<std::unique_ptr<FolderBatch>> waiting_;
  bool done_ = false;
  bool stopped_ = false;
};

// What the workers share.
struct SaveShared {
  IStorageDev* device;
  std::mutex deviceLock;  // every read of the device
  CSerializedRecoverCallback callback;
  BatchQueue queue;
  const std::string& rootDestination;
};

// Groups the files the walk reaches by the folder they go into and hands each folder's batch
// over when the walk leaves that folder.
class BatchingWalk : public ICheckedTreeVisitor {
 public:
  explicit BatchingWalk(SaveShared* shared) : shared_(shared) {}

  void EnterFolder(const std::optional<std::string>& folder) override {
    if (open_.empty()) {
      root_ = std::make_unique<FolderBatch>();
      root_->folder = folder;
      open_.push_back(nullptr);
    } else if (folder) {
      auto batch = std::make_unique<FolderBatch>();
      batch->folder = folder;
      open_.push_back(std::move(batch));
    } else {
      open_.push_back(nullptr);
    }
  }
  void LeaveFolder() override {
    std::unique_ptr<FolderBatch> batch = std::move(open_.back());
    open_.pop_back();
    if (open_.empty()) batch = std::move(root_);
    if (batch && !batch->tasks.empty()) shared_->queue.Push(std::move(batch));
  }
  bool File(CFileNode* file, const std::optional<std::string>& folder) override {
    FolderBatch* batch = open_.back() ? open_.back().get() : root_.get();
    batch->tasks.push_back({file, next_++, !folder.has_value()});
    return !shared_->callback.Stopped();
  }

 private:
  SaveShared* shared_;
  std::vector<std::unique_ptr<FolderBatch>> open_;  // null: the files go to the root batch
  std::unique_ptr<FolderBatch> root_;
  size_t next_ = 0;
};

class SaveWorker {
 public:
  SaveWorker(SaveShared* shared, const RecoveryContext& like)
      : shared_(shared), preread_(shared->device, &shared->deviceLock) {
    context_.callback = &shared->callback;
    context_.device = &preread_;
    context_.recordReader = like.recordReader;
    context_.readAheadMinBytes = like.readAheadMinBytes;
    context_.hashWritten = like.hashWritten;
  }

  void Run() {
    while (std::unique_ptr<FolderBatch> batch = shared_->queue.Pop()) {
      if (!SaveBatch(*batch)) {
        shared_->callback.Stop();
        shared_->queue.Stop();
      }
    }
  }

  // Adds this worker's totals to `context` and its outcomes to `outcomes`.
  void Collect(RecoveryContext* context, std::vector<std::pair<size_t, FileOutcome>>* outcomes) {
    context->filesSaved += context_.filesSaved;
    context->filesFailed += context_.filesFailed;
    context->filesDamaged += context_.filesDamaged;
    context->bytesWritten += context_.bytesWritten;
    std::move(outcomes_.begin(), outcomes_.end(), std::back_inserter(*outcomes));
    std::vector<std::pair<size_t, FileOutcome>>().swap(outcomes_);  // given away: not held twice
  }
  size_t OutcomeCount() const { return outcomes_.size(); }

 private:
  // False when the save was stopped.
  bool SaveBatch(const FolderBatch& batch) {
    std::vector<bool> readAhead;
    for (size_t next = 0; next < batch.tasks.size();) {
      const size_t end = ReadAhead(batch, next, &readAhead);
      for (size_t i = next; i < end;) {
        // Files that were read ahead are written without the device. The others of a run are
        // copied in one turn with the device held, so that two workers' large files do not take
        // turns at a source that seeks.
        const bool held = !readAhead[i - next];
        std::unique_lock<std::mutex> lock(shared_->deviceLock, std::defer_lock);
        if (held) lock.lock();
        context_.device = held ? shared_->device : static_cast<IStorageDev*>(&preread_);
        do {
          if (shared_->callback.Stopped() || Save(batch, batch.tasks[i]) == RECOVER_ABORTED) return false;
          ++i;
        } while (i < end && readAhead[i - next] != held);
      }
      next = end;
    }
    return true;
  }

  // Reads ahead, in one turn at the device, what the copies of the batch's files from `first`
  // on will read, up to the budget; says for each file whether it was read ahead. Returns the
  // end of the files covered.
  size_t ReadAhead(const FolderBatch& batch, size_t first, std::vector<bool>* readAhead) {
    readAhead->clear();
    std::lock_guard<std::mutex> lock(shared_->deviceLock);
    preread_.Clear();
    size_t end = first;
    for (; end < batch.tasks.size() && preread_.Bytes() < SAVE_PREREAD_BYTES; ++end) {
      readAhead->push_back(ReadFileAhead(batch.tasks[end].file));
    }
    return end;
  }

  // A plain file copied piece by piece is read ahead (see PrereadFileCopy); any other file is
  // copied later with the device held.
  bool ReadFileAhead(CFileNode* file) { return PrereadFileCopy(&preread_, file, context_.readAheadMinBytes); }

  // Saves one file through the context's device: the read-ahead one, or the device itself
  // while it is held.
  RecoverResult Save(const FolderBatch& batch, const SaveTask& task) {
    const std::optional<std::string> none;
    const std::optional<std::string>& folder = task.toRoot ? none : batch.folder;
    const RecoverResult result = RecoverChildFile(&context_, shared_->rootDestination, task.file, folder);
    outcomes_.emplace_back(task.index, std::move(context_.outcomes.back()));
    context_.outcomes.pop_back();
    return result;
  }

  SaveShared* shared_;
  CPrereadDev preread_;
  RecoveryContext context_;
  std::vector<std::pair<size_t, FileOutcome>> outcomes_;
};

}  // namespace

RecoverResult RecoverFolderOnWorkers(RecoveryContext* context, const std::string& rootDestination,
                                     CFileNode* folder, const std::optional<std::string>& destinationFolder,
                                     int workers) {
  if (context == nullptr || folder == nullptr || workers < 2) {
    return RecoverFolder(context, rootDestination, folder, destinationFolder);
  }
  SaveShared shared{context->device,
                    {},
                    CSerializedRecoverCallback(context->callback),
                    BatchQueue(2 * static_cast<size_t>(workers)),
                    rootDestination};
  std::vector<std::unique_ptr<SaveWorker>> savers;
  std::vector<std::thread> threads;
  for (int i = 0; i < workers; ++i) {
    savers.push_back(std::make_unique<SaveWorker>(&shared, *context));
    try {
      threads.emplace_back([saver = savers.back().get()] { saver->Run(); });
    } catch (const std::system_error&) {
      savers.pop_back();
      break;
    }
  }
  if (threads.empty()) {
    return RecoverFolder(context, rootDestination, folder, destinationFolder);
  }
  BatchingWalk walk(&shared);
  WalkCheckedTree(folder, destinationFolder, &walk);
  shared.queue.Finish();
  for (std::thread& thread : threads) thread.join();

  // Sized once, so that a volume of many files does not hold its outcomes in a grown array
  // and the one it grew from.
  size_t count = 0;
  for (const auto& saver : savers) count += saver->OutcomeCount();
  std::vector<std::pair<size_t, FileOutcome>> outcomes;
  outcomes.reserve(count);
  for (auto& saver : savers) saver->Collect(context, &outcomes);
  std::sort(outcomes.begin(), outcomes.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  context->outcomes.reserve(context->outcomes.size() + outcomes.size());
  for (auto& [index, outcome] : outcomes) context->outcomes.push_back(std::move(outcome));
  return shared.callback.Stopped() ? RECOVER_ABORTED : RECOVER_OK;
}

}  // namespace velmora
