/*
 * Measures the terminal on standard error and counts SIGINT and SIGTERM together in the caller's
 * atomic, which must outlive the handler because only its pointer is kept.
 */
#include "platform/terminal.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace velmora::platform {
namespace {

std::atomic<int>* g_interrupts = nullptr;

// fetch_add returns the count before this signal: 0 lets the process go on, 1 or more ends it.
void OnInterrupt(int) {
  // Only async-signal-safe calls here.
  if (g_interrupts == nullptr || g_interrupts->fetch_add(1) >= 1) {
    static const char kMessage[] = "\nvelmora: interrupted\n";
    (void)!write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    _exit(5);  // stopped before the end, as the first interrupt would have reported
  }
}

}  // namespace

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

int TerminalColumns() {
  winsize ws{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

void InstallInterruptHandler(std::atomic<int>* interrupts) {
  // Set before sigaction, since a signal that met a null pointer would end the process.
  g_interrupts = interrupts;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace velmora::platform
