// The callback of a save that runs on several workers: each call reaches the window or the
// command line under one lock, so that the callback itself needs none, and a stop request
// that one worker hears is heard by every worker at its next call.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "filetree/recover/file_recover_callback.h"

namespace velmora {

class CSerializedRecoverCallback : public IFileRecoverCallback {
 public:
  // `target` may be null: then only the stop flag is kept.
  explicit CSerializedRecoverCallback(IFileRecoverCallback* target) : target_(target) {}

  void BeginRecovery(int32_t fileCount, uint64_t totalBytes) override;
  int32_t FileDone(int32_t count) override;
  int32_t AddBytes(uint64_t bytes) override;
  void SubtractBytes(uint32_t bytes) override;
  int32_t SetCurrentFile(const char16_t* name) override;
  int32_t Poll() override;

  // A stop was asked for, by the target or by Stop.
  bool Stopped() const { return stopped_.load(std::memory_order_relaxed); }
  void Stop() { stopped_.store(true, std::memory_order_relaxed); }

 private:
  // The target's answer, kept once it says stop.
  int32_t Answer(int32_t result);

  IFileRecoverCallback* target_;
  std::mutex mutex_;
  std::atomic<bool> stopped_{false};
};

}  // namespace velmora
