// The process-wide diagnostic log: level-tagged printf-style lines into a plain file or
// into the shared-memory buffer that the supervisor copies out.
#pragma once

#include <cstdarg>
#include <cstdint>

namespace velmora {

class ILog {
 public:
  virtual bool OpenW(const wchar_t* path) = 0;
  virtual bool OpenA(const char* path) = 0;
  virtual bool Write(const void* bytes, int32_t count) = 0;
  virtual ~ILog() = default;
};

// Log kinds for InitLog.
inline constexpr int32_t LOG_KIND_FILE = 0;
inline constexpr int32_t LOG_KIND_MAPPING = 1;

// Chooses the process-wide log once; later calls do nothing.
void InitLog(const char* path, int32_t threshold, int32_t kind);
void InitLogW(const wchar_t* path, int32_t threshold, int32_t kind);

void LogA(int32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LogW(int32_t level, const wchar_t* format, ...);
void VLogA(int32_t level, const char* format, va_list args);
void VLogW(int32_t level, const wchar_t* format, va_list args);

void LogA1(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogA2(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogA3(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogA4(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogW1(const wchar_t* format, ...);
void LogW2(const wchar_t* format, ...);
void LogW3(const wchar_t* format, ...);
void LogW4(const wchar_t* format, ...);

}  // namespace velmora
