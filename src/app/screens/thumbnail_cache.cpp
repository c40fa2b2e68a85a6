#include "app/screens/thumbnail_cache.h"

#include <algorithm>

#include "app/screens/file_byte_source.h"
#include "app/screens/video_frame.h"
#include "filetree/file_flags.h"
#include "filetree/file_properties.h"
#include "filetree/recover/file_recover_callback.h"
#include "filetree/recover/recover_volume.h"

namespace velmora {
namespace {

// A thumbnail's copy is never cut short: it is small, and a cancel would only cost another
// try later.
class KeepGoing : public IFileRecoverCallback {
 public:
  void BeginRecovery(int32_t, uint64_t) override {}
  int32_t FileDone(int32_t) override { return 0; }
  int32_t AddBytes(uint64_t) override { return 0; }
  void SubtractBytes(uint32_t) override {}
  int32_t SetCurrentFile(const char16_t*) override { return 0; }
  int32_t Poll() override { return 0; }
};

bool IsVideoNode(CFileNode* node) {
  return IsVideoName(QString::fromUtf16(node->GetProperties()->GetName()));
}

bool WantsThumbnail(CFileNode* node) {
  IFileProperties* properties = node != nullptr ? node->GetProperties() : nullptr;
  if (properties == nullptr || node->IsFolder()) return false;
  if (properties->GetAttributes() & (ATTR_DIRECTORY | ATTR_ENCRYPTED)) return false;
  const int64_t size = properties->GetSize();
  // A clip of any length: its first frame is read where it lies, not copied out.
  if (size > 0 && IsVideoNode(node)) return true;
  return size > 0 && size <= ThumbnailCache::MAX_THUMBNAIL_SOURCE_BYTES;
}

}  // namespace

ThumbnailCache::ThumbnailCache(IStorageDev* device, size_t capacity, QObject* parent)
    : QObject(parent), device_(device), capacity_(std::max<size_t>(capacity, 1)) {
  worker_ = std::thread([this] { Run(); });
}

ThumbnailCache::~ThumbnailCache() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    stop_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

void ThumbnailCache::SetNodes(std::vector<CFileNode*> nodes) {
  std::lock_guard<std::mutex> lock(lock_);
  nodes_ = std::move(nodes);
  ++generation_;
  requests_.clear();
  cache_.clear();
  order_.clear();
}

size_t ThumbnailCache::RowCount() const {
  std::lock_guard<std::mutex> lock(lock_);
  return nodes_.size();
}

CFileNode* ThumbnailCache::NodeAt(size_t row) const {
  std::lock_guard<std::mutex> lock(lock_);
  return row < nodes_.size() ? nodes_[row] : nullptr;
}

void ThumbnailCache::Request(size_t row) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (row >= nodes_.size() || cache_.count(row) != 0) return;
    if (std::find(requests_.begin(), requests_.end(), row) != requests_.end()) return;
    if (!WantsThumbnail(nodes_[row])) return;
    requests_.push_front(row);
    if (requests_.size() > MAX_REQUESTS) requests_.pop_back();
  }
  wake_.notify_one();
}

std::optional<QImage> ThumbnailCache::Lookup(size_t row) {
  std::lock_guard<std::mutex> lock(lock_);
  const auto it = cache_.find(row);
  if (it == cache_.end()) return std::nullopt;
  order_.splice(order_.end(), order_, it->second.position);
  return it->second.picture;
}

void ThumbnailCache::SetPaused(bool paused) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    paused_ = paused;
  }
  wake_.notify_all();
}

size_t ThumbnailCache::CachedCount() const {
  std::lock_guard<std::mutex> lock(lock_);
  return cache_.size();
}

size_t ThumbnailCache::PendingCount() const {
  std::lock_guard<std::mutex> lock(lock_);
  return requests_.size();
}

void ThumbnailCache::Store(size_t row, QImage picture) {
  // Under the lock.
  if (cache_.size() >= capacity_ && !order_.empty()) {
    cache_.erase(order_.front());
    order_.pop_front();
  }
  order_.push_back(row);
  cache_[row] = Entry{std::move(picture), std::prev(order_.end())};
}

QImage ThumbnailCache::Make(CFileNode* node) {
  if (IsVideoNode(node)) {
    if (std::unique_ptr<NodeByteSource> source = NodeByteSource::Open(device_, node))
      return DecodeVideoStill(source.get(), THUMBNAIL_BOX).frame;
    // Compressed or kept in its record: small enough to copy, or no thumbnail.
    if (node->GetProperties()->GetSize() > MAX_THUMBNAIL_SOURCE_BYTES) return {};
  }
  const QString path = folder_.NewFilePath();
  KeepGoing callback;
  RecoveryJob job;
  QImage picture;
  if (RecoverSingleFile(&callback, device_, node, &job, path.toStdString(), false)) {
    picture = LoadThumbnail(path);
    PathByteSource copy;
    if (picture.isNull() && IsVideoNode(node) && copy.Open(path))
      picture = DecodeVideoStill(&copy, THUMBNAIL_BOX).frame;
  }
  PreviewTempFolder::Remove(path);
  for (const FileOutcome& outcome : job.outcomes) {
    if (!outcome.keptAs.empty()) PreviewTempFolder::Remove(QString::fromStdString(outcome.keptAs));
  }
  return picture;
}

void ThumbnailCache::Run() {
  std::unique_lock<std::mutex> lock(lock_);
  while (true) {
    wake_.wait(lock, [this] { return stop_ || (!paused_ && !requests_.empty()); });
    if (stop_) return;
    const size_t row = requests_.front();
    requests_.pop_front();
    CFileNode* node = nodes_[row];
    const uint64_t generation = generation_;
    // The copy and decoding run without the lock, so painting never waits for them.
    lock.unlock();
    QImage picture = Make(node);
    lock.lock();
    if (generation != generation_) continue;
    const bool made = !picture.isNull();
    Store(row, std::move(picture));
    if (!made) continue;
    lock.unlock();
    emit ready(static_cast<qulonglong>(row));
    lock.lock();
  }
}

}  // namespace velmora
