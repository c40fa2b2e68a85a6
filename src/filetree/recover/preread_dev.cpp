/*
 * Answers a worker's reads from a queue of earlier ones, falling back to the shared device.
 * Preread fills the queue while its caller holds the device lock; ReadSectors consumes it in order
 * and remembers the request served, so that the CountUnreadable that follows needs no device
 * either. Fallbacks take the lock themselves, so their caller must not hold it.
 */
#include "filetree/recover/preread_dev.h"

#include <cstring>

namespace velmora {

CPrereadDev::CPrereadDev(IStorageDev* device, std::mutex* deviceLock)
    : device_(device), deviceLock_(deviceLock) {
  std::lock_guard<std::mutex> lock(*deviceLock_);
  sectorCount_ = device_->GetSectorCount();
}

void CPrereadDev::Preread(int64_t start, int64_t count) {
  Request request;
  request.start = start;
  request.count = count;
  // An offset, not a pointer, because data_ may move as later requests enlarge it.
  request.offset = data_.size();
  data_.resize(data_.size() + static_cast<size_t>(count * SECTOR_SIZE));
  request.ok = device_->ReadSectors(data_.data() + request.offset, start, count);
  if (request.ok) {
    request.unreadable = device_->CountUnreadable(start, count);
  }
  requests_.push_back(request);
}

void CPrereadDev::Clear() {
  requests_.clear();
  data_.clear();
  cursor_ = 0;
  // It points into requests_, so it must not outlive them.
  last_ = nullptr;
}

const CPrereadDev::Request* CPrereadDev::Take(int64_t start, int64_t count) {
  for (size_t i = cursor_; i < requests_.size(); ++i) {
    if (requests_[i].start == start && requests_[i].count == count) {
      // Skipped requests are not served again: with A, B, C kept, asking for C first sends later
      // reads of A and B to the device.
      cursor_ = i + 1;
      return &requests_[i];
    }
  }
  return nullptr;
}

bool CPrereadDev::ReadSectors(void* buffer, int64_t start, int64_t count) {
  last_ = Take(start, count);
  if (last_ != nullptr) {
    // Copied after a failed read too, so the caller gets whatever bytes that read left.
    std::memcpy(buffer, data_.data() + last_->offset, static_cast<size_t>(count * SECTOR_SIZE));
    return last_->ok;
  }
  std::lock_guard<std::mutex> lock(*deviceLock_);
  return device_->ReadSectors(buffer, start, count);
}

int CPrereadDev::GetDeviceType() {
  std::lock_guard<std::mutex> lock(*deviceLock_);
  return device_->GetDeviceType();
}

int64_t CPrereadDev::CountUnreadable(int64_t start, int64_t count) {
  const Request* served = last_;
  // The kept count answers one call; a repeat asks the device.
  last_ = nullptr;
  if (served != nullptr && served->ok && served->start == start && served->count == count) {
    return served->unreadable;
  }
  std::lock_guard<std::mutex> lock(*deviceLock_);
  return device_->CountUnreadable(start, count);
}

}  // namespace velmora
