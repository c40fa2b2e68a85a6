// Progress, the current file name and cancellation of a recovery, implemented by the
// window or the command line that runs it. Every int32_t result is -1 once the user has
// asked to stop, else 0. Called on the recovery's worker thread.
#pragma once

#include <cstdint>

namespace velmora {

inline constexpr int32_t RECOVER_CALLBACK_STOP = -1;

class IFileRecoverCallback {
 public:
  virtual ~IFileRecoverCallback() = default;

  // Called by the interface before the first file: the totals it shows.
  virtual void BeginRecovery(int32_t fileCount, uint64_t totalBytes) = 0;
  // `count` more files are finished.
  virtual int32_t FileDone(int32_t count) = 0;
  // Bytes of file content written.
  virtual int32_t AddBytes(uint64_t bytes) = 0;
  // Takes back bytes counted too many (encrypted data is copied in whole 512-byte blocks).
  virtual void SubtractBytes(uint32_t bytes) = 0;
  // The name (as the tree holds it) of the file about to be written.
  virtual int32_t SetCurrentFile(const char16_t* name) = 0;
  // Reports a stop request between long steps.
  virtual int32_t Poll() = 0;
};

}  // namespace velmora
