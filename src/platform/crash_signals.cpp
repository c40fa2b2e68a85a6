#include "platform/crash_signals.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace velmora::platform {
namespace {

constexpr int CRASH_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int MAX_FRAMES = 64;
// A fault from stack overflow has no stack left to run the handler on: it gets its own.
constexpr size_t ALT_STACK_BYTES = 64 * 1024;

// Filled once at install time; the handler only reads them.
char g_reportPath[4096];
char g_version[64];
alignas(16) char g_altStack[ALT_STACK_BYTES];

// Writes all of `text`; a report that cannot be written is given up quietly.
void Put(int fd, const char* text, size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, text, length);
    if (n <= 0) return;
    text += n;
    length -= static_cast<size_t>(n);
  }
}

void Put(int fd, const char* text) { Put(fd, text, strlen(text)); }

void PutDecimal(int fd, long value) {
  char digits[24];
  size_t at = sizeof(digits);
  const bool negative = value < 0;
  unsigned long rest = negative ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  do {
    digits[--at] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  if (negative) digits[--at] = '-';
  Put(fd, digits + at, sizeof(digits) - at);
}

void PutHex(int fd, uintptr_t value) {
  char digits[2 + 2 * sizeof(uintptr_t)];
  for (size_t i = 0; i < 2 * sizeof(uintptr_t); ++i) {
    digits[sizeof(digits) - 1 - i] = "0123456789abcdef"[value & 0xF];
    value >>= 4;
  }
  digits[0] = '0';
  digits[1] = 'x';
  Put(fd, digits, sizeof(digits));
}

// strsignal() may allocate; the five signals we catch are named here.
const char* SignalName(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "SIGSEGV (invalid memory access)";
    case SIGBUS:
      return "SIGBUS (bus error)";
    case SIGILL:
      return "SIGILL (illegal instruction)";
    case SIGFPE:
      return "SIGFPE (arithmetic fault)";
    case SIGABRT:
      return "SIGABRT (abort)";
    default:
      return "signal";
  }
}

void CopyFile(int to, const char* path) {
  const int from = open(path, O_RDONLY | O_CLOEXEC);
  if (from < 0) {
    Put(to, "(cannot be read)\n");
    return;
  }
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(from, buffer, sizeof(buffer));
    if (n <= 0) break;
    Put(to, buffer, static_cast<size_t>(n));
  }
  close(from);
}

void WriteReport(int sig, const siginfo_t* info) {
  const int fd = open(g_reportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  Put(fd, "Velmora crash report\nversion: ");
  Put(fd, g_version);
  Put(fd, "\nprocess: ");
  PutDecimal(fd, getpid());
  Put(fd, "\nsignal: ");
  PutDecimal(fd, sig);
  Put(fd, " ");
  Put(fd, SignalName(sig));
  Put(fd, "\ncode: ");
  PutDecimal(fd, info != nullptr ? info->si_code : 0);
  // si_addr is the faulting address for the fault signals; for a signal sent by a process
  // (si_code <= 0, such as abort()) it means nothing.
  Put(fd, "\naddress: ");
  if (info != nullptr && info->si_code > 0 && sig != SIGABRT) {
    PutHex(fd, reinterpret_cast<uintptr_t>(info->si_addr));
  } else {
    Put(fd, "(none)");
  }
  Put(fd, "\n\nbacktrace:\n");
  void* frames[MAX_FRAMES];
  const int count = backtrace(frames, MAX_FRAMES);
  backtrace_symbols_fd(frames, count, fd);
  Put(fd, "\nmemory map (/proc/self/maps):\n");
  CopyFile(fd, "/proc/self/maps");
  close(fd);
}

void OnCrashSignal(int sig, siginfo_t* info, void* /*context*/) {
  const int savedErrno = errno;
  static volatile sig_atomic_t reported = 0;
  // A fault inside the report itself must not loop: the second signal only ends the process.
  if (reported == 0) {
    reported = 1;
    WriteReport(sig, info);
  }
  errno = savedErrno;
  // Default action again: a fault repeats its instruction on return and ends the process by
  // the same signal; a sent signal (abort) is raised once more and delivered on return.
  signal(sig, SIG_DFL);
  if (info == nullptr || info->si_code <= 0 || sig == SIGABRT) raise(sig);
}

}  // namespace

bool InstallCrashSignalHandlers(const std::string& reportPath, const std::string& version) {
  if (reportPath.empty() || reportPath.size() >= sizeof(g_reportPath)) return false;
  std::memcpy(g_reportPath, reportPath.c_str(), reportPath.size() + 1);
  const size_t versionLength = std::min(version.size(), sizeof(g_version) - 1);
  std::memcpy(g_version, version.data(), versionLength);
  g_version[versionLength] = '\0';
  // The first backtrace() loads the unwinder, which allocates: do it now, not in the handler.
  void* warmUp[2];
  backtrace(warmUp, 2);
  stack_t altStack{};
  altStack.ss_sp = g_altStack;
  altStack.ss_size = sizeof(g_altStack);
  sigaltstack(&altStack, nullptr);
  struct sigaction action {};
  action.sa_sigaction = OnCrashSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  bool all = true;
  for (int sig : CRASH_SIGNALS) all = sigaction(sig, &action, nullptr) == 0 && all;
  return all;
}

bool IsCrashSignal(int signal) {
  return std::find(std::begin(CRASH_SIGNALS), std::end(CRASH_SIGNALS), signal) != std::end(CRASH_SIGNALS);
}

}  // namespace velmora::platform
