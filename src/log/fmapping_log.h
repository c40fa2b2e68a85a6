// A log kept in a named 128 KiB shared-memory buffer: the worker process writes its lines
// there and the supervisor copies them out into a file now and then.
//
// Buffer layout: bytes 0..3 hold the count of used bytes (32-bit, host order); the line
// bytes follow, oldest first, with no terminator. A writer that cannot take the named lock
// within 1000 ms, or whose line does not fit, loses that line.
#pragma once

#include <cstdint>
#include <string>

#include "log/log.h"
#include "platform/named_lock.h"
#include "platform/shared_memory.h"

namespace velmora {

inline constexpr int32_t FMAPPING_LOG_SIZE = 0x20000;
inline constexpr int32_t FMAPPING_LOG_LOCK_WAIT_MS = 1000;
inline constexpr char FMAPPING_LOG_MAPPING_NAME[] = "OSTREL{6A953C86-C2A8-477e-A877-EE93FFD91009}";
inline constexpr char FMAPPING_LOG_MUTEX_NAME[] = "OSTREL_MUTEX{8B3A567E-D9F7-4737-AF8A-785FD36EC8AB}";

class CFMappingLog : public ILog {
 public:
  // openExisting: attach to the buffer another process made; else create it.
  explicit CFMappingLog(bool openExisting);
  // The same under other names, so that separate runs (tests) never share a buffer.
  CFMappingLog(bool openExisting, std::string mappingName, std::string mutexName);
  ~CFMappingLog() override = default;

  // The buffer needs no opening: both do nothing and return true.
  bool OpenW(const wchar_t* path) override;
  bool OpenA(const char* path) override;
  bool Write(const void* bytes, int32_t count) override;

  // (Re)maps the buffer and opens the lock; the used count starts at 0 either way.
  // False when the buffer could not be made or attached; the log then drops every line.
  bool InitFileMapping(bool openExisting);

  int32_t GetUsedBytes() const;
  // Writes the used bytes to the descriptor and empties the buffer. True when all bytes
  // were written; false for a bad descriptor, without a buffer, or after a lock timeout.
  bool SaveAsFile(int fd);

 private:
  uint32_t UsedLocked() const;
  void SetUsed(uint32_t used);

  std::string mappingName_;
  std::string mutexName_;
  platform::SharedMemory memory_;
  platform::NamedLock lock_;
};

}  // namespace velmora
