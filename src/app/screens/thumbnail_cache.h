// The thumbnails of a file list: a worker thread copies the requested files out of the
// scanned device one at a time (newest request first), decodes them and keeps a small
// picture per row. The requests are bounded (the oldest is dropped, to be asked again when
// its cell is painted again) and so is the cache (the least recently used picture goes).
// The worker tells the interface that a row is ready by a queued signal and never draws.
#pragma once

#include <QImage>
#include <QObject>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "app/screens/file_preview.h"
#include "filetree/file_node.h"

namespace velmora {

class IStorageDev;

class ThumbnailCache : public QObject {
  Q_OBJECT
 public:
  // Files larger than this are not copied out for a thumbnail.
  static constexpr int64_t MAX_THUMBNAIL_SOURCE_BYTES = 15 << 20;
  static constexpr size_t MAX_REQUESTS = 40;
  static constexpr size_t DEFAULT_CAPACITY = 400;

  // `device` must outlive the cache. Starts the worker.
  explicit ThumbnailCache(IStorageDev* device, size_t capacity = DEFAULT_CAPACITY, QObject* parent = nullptr);
  // Stops the worker (after the file it is on) and waits for it.
  ~ThumbnailCache() override;

  // The rows shown: drops every picture and pending request.
  void SetNodes(std::vector<CFileNode*> nodes);
  size_t RowCount() const;
  CFileNode* NodeAt(size_t row) const;

  // Asks for the row's thumbnail unless it has an entry or is pending; folders, encrypted
  // files and files over MAX_THUMBNAIL_SOURCE_BYTES are never asked for.
  void Request(size_t row);
  // nullopt when the row has no entry yet; a null image when it failed (not tried again
  // until SetNodes); else its picture, at most THUMBNAIL_BOX.
  std::optional<QImage> Lookup(size_t row);

  // While paused the worker starts no new job (the one it is on ends).
  void SetPaused(bool paused);

  size_t CachedCount() const;
  size_t PendingCount() const;
  size_t Capacity() const { return capacity_; }

 signals:
  void ready(qulonglong row);

 private:
  void Run();
  QImage Make(CFileNode* node);
  void Store(size_t row, QImage picture);

  IStorageDev* device_;
  const size_t capacity_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::vector<CFileNode*> nodes_;
  uint64_t generation_ = 0;  // grows with every SetNodes, so a job of old rows is dropped
  std::deque<size_t> requests_;
  // Least recently used first.
  std::list<size_t> order_;
  struct Entry {
    QImage picture;
    std::list<size_t>::iterator position;
  };
  std::unordered_map<size_t, Entry> cache_;
  bool stop_ = false;
  bool paused_ = false;
  PreviewTempFolder folder_;
  std::thread worker_;
};

}  // namespace velmora
