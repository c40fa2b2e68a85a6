// The size and free space of the file system that holds a path, as statvfs reports it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velmora::platform {

struct FileSystemSpace {
  uint64_t availableBytes = 0;  // free bytes an unprivileged user may fill (f_bavail)
  uint64_t totalBytes = 0;      // f_blocks
  uint64_t freeBytes = 0;       // free bytes in all, the root-reserved ones included (f_bfree)
  bool readOnly = false;        // ST_RDONLY: mounted read-only
};

// nullopt when statvfs fails.
std::optional<FileSystemSpace> QueryFileSystemSpace(const std::string& path);

// blocks * blockSize, held at UINT64_MAX instead of wrapping (a bogus reply from a network
// or FUSE file system must not turn into a small number).
uint64_t BlocksToBytes(uint64_t blocks, uint64_t blockSize);

}  // namespace velmora::platform
