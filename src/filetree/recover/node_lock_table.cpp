/*
 * Keeps a counted mutex per key, so guards of the same key wait for each other. A guard is counted
 * before it locks and leaves after it unlocks, which keeps the mutex alive while others wait on
 * it.
 */
#include "filetree/recover/node_lock_table.h"

namespace velmora {

NodeLockTable::Guard::Guard(NodeLockTable* table, const void* key)
    : table_(table), key_(key), lock_(table->Enter(key)) {
  // Locked after Enter has released tableLock_, so waiting here does not block other keys.
  lock_->lock();
}

NodeLockTable::Guard::~Guard() {
  lock_->unlock();
  table_->Leave(key_);
}

NodeLockTable& NodeLockTable::Instance() {
  static NodeLockTable* table = new NodeLockTable;
  return *table;
}

size_t NodeLockTable::Size() {
  std::lock_guard<std::mutex> guard(tableLock_);
  return entries_.size();
}

std::mutex* NodeLockTable::Enter(const void* key) {
  std::lock_guard<std::mutex> guard(tableLock_);
  std::unique_ptr<Entry>& entry = entries_[key];
  if (!entry) {
    entry = std::make_unique<Entry>();
  }
  ++entry->users;
  return &entry->lock;
}

void NodeLockTable::Leave(const void* key) {
  std::lock_guard<std::mutex> guard(tableLock_);
  auto found = entries_.find(key);
  if (found != entries_.end() && --found->second->users == 0) {
    entries_.erase(found);
  }
}

}  // namespace velmora
