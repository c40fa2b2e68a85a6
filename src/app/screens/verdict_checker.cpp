#include "app/screens/verdict_checker.h"

#include <QThread>
#include <algorithm>

#include "app/file_verdicts.h"
#include "filetree/file_node.h"
#include "storage/devices/locked_dev.h"

namespace velmora {

std::vector<CFileNode*> VerdictChecker::Unjudged(CFileNode* root) {
  std::vector<CFileNode*> out;
  std::vector<CFileNode*> stack;
  if (root != nullptr) stack.push_back(root);
  while (!stack.empty()) {
    CFileNode* node = stack.back();
    stack.pop_back();
    if (!node->IsFolder() && node->GetProperties() != nullptr && !node->verdict) out.push_back(node);
    // Children pushed last first, so that they come out in tree order.
    const size_t mark = stack.size();
    for (CFileNode* c = node->firstChild; c != nullptr; c = c->nextSibling) stack.push_back(c);
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
  }
  return out;
}

int VerdictChecker::DefaultThreads() {
  // The cores this process may run on (taskset and cgroups count), not all the machine has.
  const int cores = QThread::idealThreadCount();
  // The interface thread mostly waits for events: the checks may have every core, up to 4
  // (more would queue on the serialised reads).
  return std::clamp(cores, 1, 4);
}

VerdictChecker::VerdictChecker(std::vector<CFileNode*> nodes, IStorageDev* device, int threads,
                               QObject* parent)
    : QObject(parent),
      nodes_(std::move(nodes)),
      results_(nodes_.size()),
      device_(device ? std::make_unique<LockedDev>(device) : nullptr),
      threadCount_(std::max(threads, 1)) {
  timer_.setInterval(DELIVERY_MS);
  connect(&timer_, &QTimer::timeout, this, &VerdictChecker::Deliver);
}

VerdictChecker::~VerdictChecker() { Stop(); }

void VerdictChecker::Stop() {
  stop_ = true;
  for (std::thread& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
  workers_.clear();
  timer_.stop();
}

void VerdictChecker::Start() {
  if (!workers_.empty() || Done()) {
    if (Done()) emit finished();
    return;
  }
  const int threads = static_cast<int>(std::min<size_t>(static_cast<size_t>(threadCount_), nodes_.size()));
  for (int i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
  timer_.start();
}

void VerdictChecker::Work() {
  while (!stop_) {
    const size_t i = next_++;
    if (i >= nodes_.size()) return;
    VerdictResult result;
    try {
      result = CheckFileContent(nodes_[i], device_.get());
    } catch (...) {
      // Out of memory for one large file: that file is not judged.
      result = {FileVerdict::Unchecked, NoCheckReason()};
    }
    results_[i] = std::move(result);
    std::lock_guard<std::mutex> hold(lock_);
    ready_.push_back(i);
  }
}

void VerdictChecker::Deliver() {
  std::vector<size_t> ready;
  {
    std::lock_guard<std::mutex> hold(lock_);
    ready.swap(ready_);
  }
  if (!ready.empty()) {
    std::vector<CFileNode*> batch;
    batch.reserve(ready.size());
    for (size_t i : ready) {
      nodes_[i]->verdict = std::make_unique<VerdictResult>(std::move(results_[i]));
      batch.push_back(nodes_[i]);
    }
    delivered_ += ready.size();
    emit verdictsReady(batch);
  }
  if (Done()) {
    Stop();
    emit finished();
  }
}

void VerdictChecker::Finish() {
  if (Done()) return;
  if (workers_.empty()) Start();
  // The workers run to the end of the list; this thread joins them, then delivers the rest.
  for (std::thread& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
  workers_.clear();
  Deliver();
}

}  // namespace velmora
