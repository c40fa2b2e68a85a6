/*
 * Checks the conversion of block counts to bytes and the query for a file system's total, free and
 * available space. The query runs on the root file system, where just the order of the sizes is
 * known, and on two small tmpfs mounts with known size and flags.
 */
#include "platform/file_system_space.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

#include "platform/scratch_tmpfs.h"

namespace velmora::platform {
namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

TEST(BlocksToBytes, SaturatesInsteadOfWrapping) {
  const struct {
    uint64_t blocks, size, bytes;
  } rows[] = {
      {0, 4096, 0},
      {10, 4096, 40960},
      {10, 0, 0},
      {kMax / 4096, 4096, (kMax / 4096) * 4096},
      {kMax / 4096 + 1, 4096, kMax},
      {kMax, kMax, kMax},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.blocks << " x " << row.size);
    EXPECT_EQ(BlocksToBytes(row.blocks, row.size), row.bytes);
  }
}

TEST(QueryFileSystemSpace, MeasuresAMountedFileSystem) {
  const std::optional<FileSystemSpace> space = QueryFileSystemSpace("/");
  ASSERT_TRUE(space.has_value());
  EXPECT_GT(space->totalBytes, 0u);
  // Available space leaves out blocks reserved for root, so it may be smaller than free space.
  EXPECT_LE(space->availableBytes, space->freeBytes);
  EXPECT_LE(space->freeBytes, space->totalBytes);
  EXPECT_FALSE(QueryFileSystemSpace("/nonexistent/velmora").has_value());
}

TEST(QueryFileSystemSpace, SmallTmpfsSizeAndReadOnlyFlag) {
  test::ScratchTmpfs writable("size=1m");
  test::ScratchTmpfs readOnly("size=1m,ro");
  if (!writable.ok() || !readOnly.ok()) GTEST_SKIP() << "mounting a tmpfs needs root";
  const std::optional<FileSystemSpace> rw = QueryFileSystemSpace(writable.path());
  ASSERT_TRUE(rw.has_value());
  EXPECT_EQ(rw->totalBytes, 1024u * 1024u);
  EXPECT_EQ(rw->availableBytes, rw->totalBytes);
  EXPECT_FALSE(rw->readOnly);
  const std::optional<FileSystemSpace> ro = QueryFileSystemSpace(readOnly.path());
  ASSERT_TRUE(ro.has_value());
  EXPECT_TRUE(ro->readOnly);
}

}  // namespace
}  // namespace velmora::platform
