/*
 * Forwards each call to the target while holding one mutex, so calls from different workers reach
 * it one at a time. The calls that return a value pass the target's reply through Answer, which
 * makes a stop permanent. A null target counts as replying 0.
 */
#include "filetree/recover/serialized_callback.h"

namespace velmora {

// Called with mutex_ held. A reply other than stop becomes 0, but once the flag is set each later
// call answers stop, even though the target is still called.
int32_t CSerializedRecoverCallback::Answer(int32_t result) {
  if (result == RECOVER_CALLBACK_STOP) {
    Stop();
  }
  return Stopped() ? RECOVER_CALLBACK_STOP : 0;
}

void CSerializedRecoverCallback::BeginRecovery(int32_t fileCount, uint64_t totalBytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (target_ != nullptr) target_->BeginRecovery(fileCount, totalBytes);
}

int32_t CSerializedRecoverCallback::FileDone(int32_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  return Answer(target_ != nullptr ? target_->FileDone(count) : 0);
}

int32_t CSerializedRecoverCallback::AddBytes(uint64_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  return Answer(target_ != nullptr ? target_->AddBytes(bytes) : 0);
}

void CSerializedRecoverCallback::SubtractBytes(uint32_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (target_ != nullptr) target_->SubtractBytes(bytes);
}

int32_t CSerializedRecoverCallback::SetCurrentFile(const char16_t* name) {
  std::lock_guard<std::mutex> lock(mutex_);
  return Answer(target_ != nullptr ? target_->SetCurrentFile(name) : 0);
}

int32_t CSerializedRecoverCallback::Poll() {
  std::lock_guard<std::mutex> lock(mutex_);
  return Answer(target_ != nullptr ? target_->Poll() : 0);
}

}  // namespace velmora
