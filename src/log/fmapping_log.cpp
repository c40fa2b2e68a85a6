#include "log/fmapping_log.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/append_file.h"

namespace velmora {

namespace {

constexpr uint32_t kCountBytes = 4;
constexpr uint32_t kLineCapacity = FMAPPING_LOG_SIZE - kCountBytes;

// Failures of the log itself have nowhere to go: logging them would recurse.
void DiscardDiagnostic(const char* /*format*/, int /*error*/) {}

}  // namespace

CFMappingLog::CFMappingLog(bool openExisting)
    : CFMappingLog(openExisting, FMAPPING_LOG_MAPPING_NAME, FMAPPING_LOG_MUTEX_NAME) {}

CFMappingLog::CFMappingLog(bool openExisting, std::string mappingName, std::string mutexName)
    : mappingName_(std::move(mappingName)), mutexName_(std::move(mutexName)) {
  InitFileMapping(openExisting);
}

bool CFMappingLog::OpenW(const wchar_t* /*path*/) { return true; }

bool CFMappingLog::OpenA(const char* /*path*/) { return true; }

bool CFMappingLog::InitFileMapping(bool openExisting) {
  lock_.Close();
  if (!memory_.Open(mappingName_, FMAPPING_LOG_SIZE, !openExisting)) {
    return false;
  }
  SetUsed(0);
  // Without the lock every Write and SaveAsFile fails, as without the buffer.
  return lock_.Open(mutexName_);
}

// The count is shared with another process and read without the lock by GetUsedBytes,
// hence the atomic access; the view is page aligned.
uint32_t CFMappingLog::UsedLocked() const {
  auto* word = reinterpret_cast<uint32_t*>(memory_.Data());
  uint32_t used = std::atomic_ref<uint32_t>(*word).load();
  // The other process may have left any value there; never trust it past the buffer.
  return used > kLineCapacity ? kLineCapacity : used;
}

void CFMappingLog::SetUsed(uint32_t used) {
  auto* word = reinterpret_cast<uint32_t*>(memory_.Data());
  std::atomic_ref<uint32_t>(*word).store(used);
}

int32_t CFMappingLog::GetUsedBytes() const {
  if (!memory_.IsOpen()) {
    return 0;
  }
  return static_cast<int32_t>(UsedLocked());
}

bool CFMappingLog::Write(const void* bytes, int32_t count) {
  if (!memory_.IsOpen() || bytes == nullptr || count < 0) {
    return false;
  }
  if (!lock_.Lock(FMAPPING_LOG_LOCK_WAIT_MS)) {
    DiscardDiagnostic("CFMappingLog::Write WaitForSingleObject GetLastError %d", lock_.LastError());
    return false;
  }
  uint32_t used = UsedLocked();
  bool fits = uint64_t{used} + static_cast<uint64_t>(count) + kCountBytes <= FMAPPING_LOG_SIZE;
  if (fits) {
    std::memcpy(memory_.Data() + kCountBytes + used, bytes, static_cast<size_t>(count));
    SetUsed(used + static_cast<uint32_t>(count));
  }
  lock_.Unlock();
  return fits;
}

bool CFMappingLog::SaveAsFile(int fd) {
  if (fd < 0 || !memory_.IsOpen()) {
    return false;
  }
  if (!lock_.Lock(FMAPPING_LOG_LOCK_WAIT_MS)) {
    DiscardDiagnostic("CFMappingLog::SaveAsFile WaitForSingleObject GetLastError %d", lock_.LastError());
    return false;
  }
  uint32_t used = UsedLocked();
  bool written = platform::WriteAllTo(fd, memory_.Data() + kCountBytes, used);
  SetUsed(0);
  lock_.Unlock();
  return written;
}

}  // namespace velmora
