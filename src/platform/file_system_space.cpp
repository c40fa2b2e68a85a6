/*
 * Asks statvfs for the block counts of the file system holding a path and turns them into bytes
 * with one shared unit, through a multiplication that saturates.
 */
#include "platform/file_system_space.h"

#include <sys/statvfs.h>

#include <limits>

namespace velmora::platform {

uint64_t BlocksToBytes(uint64_t blocks, uint64_t blockSize) {
  // Dividing the limit tests for overflow without causing it: with a blockSize of 4096, 2^52
  // blocks already saturate. The zero test keeps the division valid.
  if (blockSize != 0 && blocks > std::numeric_limits<uint64_t>::max() / blockSize) {
    return std::numeric_limits<uint64_t>::max();
  }
  return blocks * blockSize;
}

std::optional<FileSystemSpace> QueryFileSystemSpace(const std::string& path) {
  struct statvfs st {};
  if (::statvfs(path.c_str(), &st) != 0) return std::nullopt;
  // f_frsize is the unit of the block counts; some old file systems leave it 0.
  const uint64_t unit = st.f_frsize != 0 ? st.f_frsize : st.f_bsize;
  FileSystemSpace space;
  space.availableBytes = BlocksToBytes(st.f_bavail, unit);
  space.totalBytes = BlocksToBytes(st.f_blocks, unit);
  space.freeBytes = BlocksToBytes(st.f_bfree, unit);
  space.readOnly = (st.f_flag & ST_RDONLY) != 0;
  return space;
}

}  // namespace velmora::platform
