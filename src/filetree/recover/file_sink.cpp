/*
 * Passes content and holes on to the destination file first and hashes them only after it accepts
 * them, so a refused write never reaches the digest.
 */
#include "filetree/recover/file_sink.h"

namespace velmora {

bool FileSink::Write(const uint8_t* bytes, size_t count) {
  if (count == 0) return true;
  if (!file_->Write(bytes, count)) return false;
  if (digest_ != nullptr) digest_->Update(bytes, count);
  return true;
}

bool FileSink::WriteHole(uint64_t count) {
  if (count == 0) return true;
  if (!file_->WriteHole(count)) return false;
  if (digest_ != nullptr) digest_->UpdateZeros(count);
  return true;
}

}  // namespace velmora
