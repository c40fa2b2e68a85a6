// The process's count of Ctrl-C presses: the first asks long work to wind down with what it
// has, a second ends the process.
#pragma once

#include <atomic>

namespace velmora::cli {

std::atomic<int>& Interrupts();

}  // namespace velmora::cli
