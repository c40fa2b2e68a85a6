#include "platform/large_buffer.h"

#include <sys/mman.h>

#include <cstdint>

namespace velmora::platform {

namespace {

constexpr size_t HUGE_PAGE_BYTES = size_t{2} << 20;

size_t RoundUp(size_t bytes, size_t unit) { return (bytes + unit - 1) / unit * unit; }

}  // namespace

void LargeBufferRelease::operator()(uint8_t* data) const {
  if (data != nullptr) munmap(data, mappedBytes);
}

LargeBuffer AllocateLargeBuffer(size_t bytes) {
  if (bytes == 0 || bytes > SIZE_MAX / 2) return {};
  const size_t wanted = RoundUp(bytes, HUGE_PAGE_BYTES);
  // A mapping one huge page larger than asked for holds a 2 MiB-aligned stretch of the size;
  // the ends around it go back at once.
  const size_t mapped = wanted + HUGE_PAGE_BYTES;
  void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return {};
  const auto base = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = RoundUp(base, HUGE_PAGE_BYTES);
  if (aligned > base) munmap(raw, aligned - base);
  const uintptr_t tail = aligned + wanted;
  if (base + mapped > tail) munmap(reinterpret_cast<void*>(tail), base + mapped - tail);
  auto* data = reinterpret_cast<uint8_t*>(aligned);
#ifdef MADV_HUGEPAGE
  madvise(data, wanted, MADV_HUGEPAGE);
#endif
  return LargeBuffer(data, LargeBufferRelease{wanted});
}

}  // namespace velmora::platform
