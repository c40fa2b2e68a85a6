#include "cli/interrupts.h"

namespace velmora::cli {

std::atomic<int>& Interrupts() {
  static std::atomic<int> count{0};
  return count;
}

}  // namespace velmora::cli
