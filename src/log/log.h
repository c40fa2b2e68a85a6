// The process-wide diagnostic log: level-tagged printf-style lines into a plain file or
// into the shared-memory buffer that the supervisor copies out.
//
// Levels 0 to 4; lines below the threshold given to InitLog are dropped. Each line ends
// with "\n". Narrow lines of levels 0 and 1 never reach the log: they go to the debugger
// output (standard error, and only when the environment variable VELMORA_DEBUG is set).
// A process that logs before choosing a log gets "DefaultLog.log" in its current folder.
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
// No log at all, and no "DefaultLog.log" either: for runs that must not leave files
// behind. Every kind other than 0 and 1 means this.
inline constexpr int32_t LOG_KIND_NONE = 2;

// A log file stops taking lines at this size (see CFileLog); the last line it holds is
// LOG_FILE_FULL_LINE.
inline constexpr uint64_t LOG_FILE_MAX_BYTES = uint64_t{64} << 20;
inline constexpr const char* LOG_FILE_FULL_LINE = "log size limit reached: later lines are dropped\n";

// Longest line before its "\n", in bytes (narrow) or characters (wide); longer text is cut.
inline constexpr int32_t LOG_LINE_MAX = 2047;

// Chooses the process-wide log once; later calls do nothing. Kind 0 creates (replaces)
// the file at `path`; kind 1 attaches to the supervisor's shared buffer (`path` unused).
void InitLog(const char* path, int32_t threshold, int32_t kind);
void InitLogW(const wchar_t* path, int32_t threshold, int32_t kind);

// Closes the process-wide log and forgets the choice, so that the next InitLog chooses
// again. No other thread may log meanwhile: for tests and for an orderly end.
void CloseLog();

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
