// The files' content checks while the user browses: worker threads judge the files the tree
// left unjudged (JudgeByTree), each read once; the interface thread puts each verdict on its
// node as it is ready and tells the lists, a batch at a time, so the browser never waits for
// them. A verdict is computed once: previews, thumbnails and saves read it from the node.
#pragma once

#include <QObject>
#include <QTimer>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "filetree/file_verdict.h"

namespace velmora {

class CFileNode;
class IStorageDev;
class LockedDev;

class VerdictChecker : public QObject {
  Q_OBJECT
 public:
  // How often the ready verdicts are put on their nodes.
  static constexpr int DELIVERY_MS = 50;

  // The files of `root` that have no verdict, in tree order.
  static std::vector<CFileNode*> Unjudged(CFileNode* root);
  // One thread per core this process may use, 1 to 4.
  static int DefaultThreads();

  // `device` (the scanned source) and the nodes must outlive the checker.
  VerdictChecker(std::vector<CFileNode*> nodes, IStorageDev* device, int threads, QObject* parent = nullptr);
  // Stops the workers after the files they are on and waits for them; verdicts not yet
  // delivered are dropped (their files stay without one).
  ~VerdictChecker() override;

  void Start();
  // Waits for every check and delivers them all now: a save reads every verdict.
  void Finish();
  bool Done() const { return delivered_ == nodes_.size(); }
  size_t Total() const { return nodes_.size(); }
  size_t Delivered() const { return delivered_; }

 signals:
  // On the interface thread, after `nodes` carry their verdicts.
  void verdictsReady(const std::vector<CFileNode*>& nodes);
  void finished();

 private:
  void Work();
  void Deliver();
  void Stop();

  std::vector<CFileNode*> nodes_;
  std::vector<VerdictResult> results_;
  std::unique_ptr<LockedDev> device_;
  int threadCount_;
  std::vector<std::thread> workers_;
  std::atomic<size_t> next_{0};
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<size_t> ready_;  // indexes checked but not delivered, under lock_
  size_t delivered_ = 0;
  QTimer timer_;
};

}  // namespace velmora
