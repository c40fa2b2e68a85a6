#include "log/log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

#include "log/file_log.h"
#include "log/fmapping_log.h"
#include "log/wide_text.h"
#include "platform/append_file.h"

namespace velmora {

namespace {

constexpr char kDefaultLogName[] = "DefaultLog.log";
constexpr int32_t kLowestLevel = 0;
constexpr int32_t kHighestLevel = 4;

struct LogState {
  std::mutex choosing;
  std::atomic<bool> chosen{false};
  std::atomic<ILog*> log{nullptr};
  std::atomic<int32_t> threshold{0};
};

// Never destroyed: lines written from other objects' destructors at exit still find a
// valid state; the kernel closes the file or mapping when the process ends.
LogState& State() {
  static LogState* state = new LogState;
  return *state;
}

std::unique_ptr<ILog> MakeLog(int32_t kind) {
  if (kind == LOG_KIND_FILE) {
    return std::make_unique<CFileLog>();
  }
  if (kind == LOG_KIND_MAPPING) {
    return std::make_unique<CFMappingLog>(true);
  }
  return nullptr;
}

template <typename Char>
void Choose(const Char* path, int32_t threshold, int32_t kind) {
  LogState& state = State();
  std::lock_guard<std::mutex> guard(state.choosing);
  if (state.chosen.load()) {
    return;
  }
  std::unique_ptr<ILog> log = MakeLog(kind);
  if (log) {
    if constexpr (std::is_same_v<Char, wchar_t>) {
      log->OpenW(path);
    } else {
      log->OpenA(path);
    }
  }
  state.threshold.store(threshold);
  state.log.store(log.release());
  state.chosen.store(true);
}

// The log that a line of `level` goes to, choosing the default log first; null when the
// line is to be dropped.
ILog* LogFor(int32_t level) {
  LogState& state = State();
  if (!state.chosen.load()) {
    InitLog(kDefaultLogName, 0, LOG_KIND_FILE);
  }
  ILog* log = state.log.load();
  if (log == nullptr || level < state.threshold.load()) {
    return nullptr;
  }
  if (level < kLowestLevel || level > kHighestLevel) {
    return nullptr;
  }
  return log;
}

void WriteNarrow(int32_t level, const char* format, va_list args) {
  ILog* log = LogFor(level);
  if (log == nullptr || format == nullptr) {
    return;
  }
  // vsnprintf never writes past the size it is given and reports the full length, so a
  // long line is cut at LOG_LINE_MAX bytes with room left for the line end.
  char line[LOG_LINE_MAX + 1];
  int length = std::vsnprintf(line, sizeof line, format, args);
  if (length < 0) {
    return;
  }
  std::string text(line, length > LOG_LINE_MAX ? LOG_LINE_MAX : static_cast<size_t>(length));
  text.push_back('\n');
  if (level <= 1) {
    if (std::getenv("VELMORA_DEBUG") != nullptr) {
      platform::WriteDebugOutput(text.data(), text.size());
    }
    return;
  }
  log->Write(text.data(), static_cast<int32_t>(text.size()));
}

void WriteWide(int32_t level, const wchar_t* format, va_list args) {
  ILog* log = LogFor(level);
  if (log == nullptr || format == nullptr) {
    return;
  }
  // vswprintf returns -1 when the text does not fit and leaves the buffer's contents
  // unspecified, so the buffer starts zeroed and its last character is forced to zero.
  wchar_t line[LOG_LINE_MAX + 1] = {};
  std::vswprintf(line, LOG_LINE_MAX + 1, format, args);
  line[LOG_LINE_MAX] = L'\0';
  std::string text = WideToUtf8(std::wstring_view(line, std::wcslen(line)), LOG_LINE_MAX);
  text.push_back('\n');
  log->Write(text.data(), static_cast<int32_t>(text.size()));
}

}  // namespace

void InitLog(const char* path, int32_t threshold, int32_t kind) { Choose(path, threshold, kind); }

void InitLogW(const wchar_t* path, int32_t threshold, int32_t kind) { Choose(path, threshold, kind); }

void CloseLog() {
  LogState& state = State();
  std::lock_guard<std::mutex> guard(state.choosing);
  delete state.log.exchange(nullptr);
  state.threshold.store(0);
  state.chosen.store(false);
}

void VLogA(int32_t level, const char* format, va_list args) { WriteNarrow(level, format, args); }

void VLogW(int32_t level, const wchar_t* format, va_list args) { WriteWide(level, format, args); }

void LogA(int32_t level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  VLogA(level, format, args);
  va_end(args);
}

void LogW(int32_t level, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  VLogW(level, format, args);
  va_end(args);
}

#define VELMORA_FIXED_LEVEL_LOG(name, vfunction, Char, level) \
  void name(const Char* format, ...) {                        \
    va_list args;                                             \
    va_start(args, format);                                   \
    vfunction(level, format, args);                           \
    va_end(args);                                             \
  }

VELMORA_FIXED_LEVEL_LOG(LogA1, VLogA, char, 1)
VELMORA_FIXED_LEVEL_LOG(LogA2, VLogA, char, 2)
VELMORA_FIXED_LEVEL_LOG(LogA3, VLogA, char, 3)
VELMORA_FIXED_LEVEL_LOG(LogA4, VLogA, char, 4)
VELMORA_FIXED_LEVEL_LOG(LogW1, VLogW, wchar_t, 1)
VELMORA_FIXED_LEVEL_LOG(LogW2, VLogW, wchar_t, 2)
VELMORA_FIXED_LEVEL_LOG(LogW3, VLogW, wchar_t, 3)
VELMORA_FIXED_LEVEL_LOG(LogW4, VLogW, wchar_t, 4)

#undef VELMORA_FIXED_LEVEL_LOG

}  // namespace velmora
