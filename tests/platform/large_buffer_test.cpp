#include "platform/large_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace velmora::platform {
namespace {

// A buffer of any size comes zeroed, 2 MiB-aligned and writable to its last byte (sizes that
// are not a multiple of a huge page included); none of size zero.
TEST(LargeBuffer, ComesZeroedAlignedAndWholeOrNotAtAll) {
  constexpr size_t kHugePage = size_t{2} << 20;
  for (const size_t bytes : {size_t{1}, size_t{4096} + 3, kHugePage, 3 * kHugePage + 512, size_t{60} << 20}) {
    SCOPED_TRACE(bytes);
    LargeBuffer buffer = AllocateLargeBuffer(bytes);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.get()) % kHugePage, 0u);
    uint64_t sum = 0;
    for (size_t i = 0; i < bytes; i += 4096) sum += buffer[i];
    EXPECT_EQ(sum + buffer[bytes - 1], 0u);
    for (size_t i = 0; i < bytes; i += 4096) buffer[i] = 0xA5;
    buffer[bytes - 1] = 0x5A;
    EXPECT_EQ(buffer[bytes - 1], 0x5A);
  }
  EXPECT_EQ(AllocateLargeBuffer(0), nullptr);
  EXPECT_EQ(AllocateLargeBuffer(SIZE_MAX), nullptr);
}

}  // namespace
}  // namespace velmora::platform
