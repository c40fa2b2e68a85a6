#include "filetree/recover/card_order_save.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "filetree/file_properties.h"
#include "filetree/recover/checked_tree_walk.h"
#include "filetree/recover/copy_extents.h"
#include "filetree/recover/file_recovery.h"
#include "filetree/recover/parallel_save.h"
#include "filetree/recover/preread_dev.h"
#include "filetree/recover/serialized_callback.h"

namespace velmora {

namespace {

struct CardTask {
  CFileNode* file = nullptr;
  size_t index = 0;     // its place in the walk
  size_t naming = 0;    // the folder whose names it takes, in NamingFolders
  size_t place = 0;     // its place among that folder's files, in walk order
  bool toRoot = false;  // its folder could not be created: it goes to the root destination
  int64_t firstSector = -1;
};

// The files named in one destination folder, in walk order: a file that is written is named
// when all before it are. The files its subfolders that could not be created send to the root
// destination share the root's sequence, since they take names in the same folder.
struct NamingFolder {
  std::string path;                                    // the folder; the root destination without its "/"
  std::vector<size_t> tasks;                           // in walk order
  size_t next = 0;                                     // the first not named yet
  std::unordered_map<size_t, WrittenChildFile> ready;  // written, waiting for those before them
};

// Lists the checked files, creating their folders in walk order as the plain walk does.
class ListingWalk : public ICheckedTreeVisitor {
 public:
  ListingWalk(const std::string& rootDestination, std::vector<CardTask>* tasks,
              std::vector<NamingFolder>* folders)
      : root_(rootDestination.substr(0, rootDestination.size() - (rootDestination.ends_with('/') ? 1 : 0))),
        tasks_(tasks),
        folders_(folders) {}

  bool File(CFileNode* file, const std::optional<std::string>& folder) override {
    CardTask task;
    task.file = file;
    task.index = tasks_->size();
    task.toRoot = !folder.has_value();
    task.naming = NamingOf(folder ? *folder : root_);
    NamingFolder& naming = (*folders_)[task.naming];
    task.place = naming.tasks.size();
    naming.tasks.push_back(task.index);
    task.firstSector = FirstStoredSector(file);
    tasks_->push_back(task);
    return true;
  }

 private:
  size_t NamingOf(const std::string& path) {
    const auto [it, added] = ids_.try_emplace(path, folders_->size());
    if (added) folders_->push_back(NamingFolder{path, {}, 0, {}});
    return it->second;
  }

  std::string root_;
  std::vector<CardTask>* tasks_;
  std::vector<NamingFolder>* folders_;
  std::unordered_map<std::string, size_t> ids_;
};

struct CardShared {
  CardShared(IStorageDev* dev, IFileRecoverCallback* target, const std::string& root)
      : device(dev), callback(target), rootDestination(&root) {}
  IStorageDev* device;
  std::mutex deviceLock;  // every read of the device, and the taking of the next files
  CSerializedRecoverCallback callback;
  const std::string* rootDestination;
  std::vector<CardTask> tasks;
  std::vector<size_t> order;  // task indices in card order
  size_t next = 0;            // in `order`, under deviceLock
  std::vector<NamingFolder> folders;
  std::mutex namingLock;
  RecoveryContext naming;           // the outcomes, in the order they are named, and the failures counted
  std::vector<size_t> walkIndexOf;  // the walk index of each of naming.outcomes
};

class CardWorker {
 public:
  CardWorker(CardShared* shared, const RecoveryContext& like)
      : shared_(shared), preread_(shared->device, &shared->deviceLock) {
    context_.callback = &shared->callback;
    context_.device = &preread_;
    context_.recordReader = like.recordReader;
    context_.readAheadMinBytes = like.readAheadMinBytes;
    context_.hashWritten = like.hashWritten;
  }

  void Run() {
    std::vector<size_t> taken;
    while (!shared_->callback.Stopped()) {
      std::unique_lock<std::mutex> lock(shared_->deviceLock);
      if (shared_->next >= shared_->order.size()) return;
      if (!TakeReadAhead(&taken)) {
        // The next file is read as it is copied: with the device held, so that the other
        // worker's next reads follow it on the card.
        const size_t task = shared_->order[shared_->next++];
        context_.device = shared_->device;
        Save(task);
        continue;
      }
      lock.unlock();
      context_.device = &preread_;
      for (size_t task : taken) {
        if (shared_->callback.Stopped()) break;
        Save(task);
      }
    }
  }

  uint64_t BytesWritten() const { return context_.bytesWritten; }

 private:
  // With the device held: reads ahead the next files that are copied piece by piece, up to
  // the budget, and takes them. False when the next file is not one of those.
  bool TakeReadAhead(std::vector<size_t>* taken) {
    taken->clear();
    preread_.Clear();
    while (shared_->next < shared_->order.size() && preread_.Bytes() < SAVE_PREREAD_BYTES) {
      const size_t task = shared_->order[shared_->next];
      if (!PrereadFileCopy(&preread_, shared_->tasks[task].file, context_.readAheadMinBytes)) break;
      taken->push_back(task);
      ++shared_->next;
    }
    return !taken->empty();
  }

  void Save(size_t index) {
    const CardTask& task = shared_->tasks[index];
    std::optional<std::string> folder;
    if (!task.toRoot) folder = shared_->folders[task.naming].path;
    WrittenChildFile written = WriteChildFile(&context_, *shared_->rootDestination, task.file, folder);
    Name(task, std::move(written));
  }

  // Names the file, and after it every file of its folder that waited for it.
  void Name(const CardTask& task, WrittenChildFile written) {
    std::lock_guard<std::mutex> lock(shared_->namingLock);
    NamingFolder& naming = shared_->folders[task.naming];
    naming.ready.emplace(task.place, std::move(written));
    NameReady(naming);
  }

 public:
  // With the naming lock held.
  static void NameReady(CardShared* shared, NamingFolder& naming, bool skipMissing) {
    while (naming.next < naming.tasks.size()) {
      auto found = naming.ready.find(naming.next);
      if (found == naming.ready.end()) {
        if (!skipMissing) return;
        ++naming.next;
        continue;
      }
      const CardTask& task = shared->tasks[naming.tasks[naming.next]];
      std::optional<std::string> folder;
      if (!task.toRoot) folder = naming.path;
      WrittenChildFile written = std::move(found->second);
      naming.ready.erase(found);
      ++naming.next;
      const size_t before = shared->naming.outcomes.size();
      const RecoverResult result =
          PublishChildFile(&shared->naming, *shared->rootDestination, folder, std::move(written));
      // Kept with the walk index, to be put in walk order at the end.
      if (shared->naming.outcomes.size() > before) shared->walkIndexOf.push_back(task.index);
      if (result == RECOVER_ABORTED) shared->callback.Stop();
    }
  }

 private:
  void NameReady(NamingFolder& naming) { NameReady(shared_, naming, false); }

  CardShared* shared_;
  CPrereadDev preread_;
  RecoveryContext context_;
};

}  // namespace

bool PrereadFileCopy(CPrereadDev* preread, CFileNode* file, uint64_t readAheadMinBytes) {
  IFileProperties* properties = file->GetProperties();
  RecoveryContext layout;
  layout.readAheadMinBytes = readAheadMinBytes;
  if (properties == nullptr ||
      (properties->GetAttributes() & (ATTR_DIRECTORY | ATTR_COMPRESSED | ATTR_ENCRYPTED)) != 0 ||
      properties->GetSize() < 0 ||
      !file->GetVolumeLocation(&layout.volumeStartSector, &layout.sectorsPerCluster) ||
      layout.sectorsPerCluster <= 0) {
    return false;
  }
  IDataRunList* list = properties->GetDataRunList();
  if (list == nullptr || list->IsResident()) return false;
  ExtentWalk walk = CopyWalkOf(list, layout, static_cast<uint64_t>(properties->GetSize()));
  if (CopiesReadingAhead(walk, layout)) return false;
  ExtentPiece piece;
  while (walk.Next(&piece)) {
    if (piece.zeros || piece.sector < 0) continue;
    const int64_t count =
        std::min(piece.sectors, std::max<int64_t>(0, preread->GetSectorCount() - piece.sector));
    if (count > 0) preread->Preread(piece.sector, count);
  }
  return true;
}

int64_t FirstStoredSector(CFileNode* file) {
  IFileProperties* properties = file != nullptr ? file->GetProperties() : nullptr;
  RecoveryContext layout;
  if (properties == nullptr || properties->GetSize() <= 0 ||
      !file->GetVolumeLocation(&layout.volumeStartSector, &layout.sectorsPerCluster) ||
      layout.sectorsPerCluster <= 0) {
    return -1;
  }
  IDataRunList* list = properties->GetDataRunList();
  if (list == nullptr || list->IsResident()) return -1;
  ExtentWalk walk = CopyWalkOf(list, layout, static_cast<uint64_t>(properties->GetSize()));
  ExtentPiece piece;
  while (walk.Next(&piece)) {
    if (!piece.zeros && piece.sector >= 0) return piece.sector;
  }
  return -1;
}

RecoverResult RecoverFolderInCardOrder(RecoveryContext* context, const std::string& rootDestination,
                                       CFileNode* folder, const std::optional<std::string>& destinationFolder,
                                       int workers) {
  if (context == nullptr || folder == nullptr) return RECOVER_FAILED;
  CardShared shared(context->device, context->callback, rootDestination);
  ListingWalk listing(rootDestination, &shared.tasks, &shared.folders);
  WalkCheckedTree(folder, destinationFolder, &listing);
  shared.order.resize(shared.tasks.size());
  for (size_t i = 0; i < shared.order.size(); ++i) shared.order[i] = i;
  std::stable_sort(shared.order.begin(), shared.order.end(), [&shared](size_t a, size_t b) {
    return shared.tasks[a].firstSector < shared.tasks[b].firstSector;
  });

  std::vector<std::unique_ptr<CardWorker>> savers;
  std::vector<std::thread> threads;
  for (int i = 0; i < std::max(1, workers); ++i) {
    savers.push_back(std::make_unique<CardWorker>(&shared, *context));
    if (i == 0) continue;  // the first works on this thread
    try {
      threads.emplace_back([saver = savers.back().get()] { saver->Run(); });
    } catch (const std::system_error&) {
      savers.pop_back();
      break;
    }
  }
  savers.front()->Run();
  for (std::thread& thread : threads) thread.join();
  // After a stop, the files that were written are named, in order, past those that were not.
  for (NamingFolder& naming : shared.folders) CardWorker::NameReady(&shared, naming, true);

  for (const auto& saver : savers) context->bytesWritten += saver->BytesWritten();
  context->filesFailed += shared.naming.filesFailed;
  const std::vector<size_t>& walkIndex = shared.walkIndexOf;
  std::vector<size_t> byWalk(shared.naming.outcomes.size());
  for (size_t i = 0; i < byWalk.size(); ++i) byWalk[i] = i;
  std::sort(byWalk.begin(), byWalk.end(),
            [&walkIndex](size_t a, size_t b) { return walkIndex[a] < walkIndex[b]; });
  context->outcomes.reserve(context->outcomes.size() + byWalk.size());
  for (size_t i : byWalk) {
    FileOutcome& outcome = shared.naming.outcomes[i];
    if (outcome.saved) {
      ++context->filesSaved;
      if (outcome.damaged) ++context->filesDamaged;
    }
    context->outcomes.push_back(std::move(outcome));
  }
  return shared.callback.Stopped() ? RECOVER_ABORTED : RECOVER_OK;
}

}  // namespace velmora
