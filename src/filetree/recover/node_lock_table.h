// Serialises single-file recoveries (save, preview) of the same node: one mutex per node
// identity, made when first wanted and dropped when its last user leaves.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace velmora {

class NodeLockTable {
 public:
  class Guard {
   public:
    Guard(NodeLockTable* table, const void* key);
    ~Guard();
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    NodeLockTable* table_;
    const void* key_;
    std::mutex* lock_;
  };

  // The process-wide table.
  static NodeLockTable& Instance();

  // Entries alive now (for tests).
  size_t Size();

 private:
  struct Entry {
    std::mutex lock;
    size_t users = 0;
  };

  std::mutex* Enter(const void* key);
  void Leave(const void* key);

  std::mutex tableLock_;
  std::unordered_map<const void*, std::unique_ptr<Entry>> entries_;
};

}  // namespace velmora
