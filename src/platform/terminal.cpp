/*
 * Counts interrupts in an atomic the caller owns, and offers standard error output and process
 * exit that bypass stdio. A signal handler gets no context argument, so InstallInterruptHandler
 * passes the counter and callback to OnInterrupt through two globals.
 */
#include "platform/terminal.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace velmora::platform {
namespace {

std::atomic<int>* g_interrupts = nullptr;
std::atomic<RepeatedInterruptHandler> g_onRepeated{nullptr};

void OnInterrupt(int) {
  // Only async-signal-safe calls here (a lock-free atomic is one).
  if (g_interrupts == nullptr) return;
  // fetch_add returns the old count: the first signal sees 0 and stops here, the second sees 1 and
  // goes on.
  if (g_interrupts->fetch_add(1) < 1) return;
  if (const RepeatedInterruptHandler handler = g_onRepeated.load()) handler();
}

}  // namespace

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

int TerminalColumns() {
  winsize ws{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

void WriteStandardErrorNow(const char* text, std::size_t size) { (void)!write(STDERR_FILENO, text, size); }

void ExitNow(int status) { _exit(status); }

void InstallInterruptHandler(std::atomic<int>* interrupts, RepeatedInterruptHandler onRepeated) {
  // Both globals are set before sigaction, so the first signal delivered already finds them.
  g_onRepeated.store(onRepeated);
  g_interrupts = interrupts;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace velmora::platform
