// Memory for the buffers of many megabytes that live as long as a scan (the read-ahead
// ring). Fresh memory comes a 4 KiB page at a time, each page a fault on first touch; on a
// virtual machine a fault costs more than copying the page's worth of sectors, and the 60 MiB
// of ring cost a noticeable part of a fast scan. These buffers are asked for in huge pages
// (2 MiB on x86-64, where the kernel gives them to those who ask): a fault per 2 MiB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace velmora::platform {

struct LargeBufferRelease {
  size_t mappedBytes = 0;
  void operator()(uint8_t* data) const;
};

using LargeBuffer = std::unique_ptr<uint8_t[], LargeBufferRelease>;

// At least `bytes` bytes of zeroed memory, aligned to 2 MiB; null when the system has none.
// Huge pages are a request: without them the buffer is ordinary memory.
LargeBuffer AllocateLargeBuffer(size_t bytes);

}  // namespace velmora::platform
