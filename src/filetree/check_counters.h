// Running counts of the files below a volume root and of the checked ones among them.
#pragma once

#include <cstdint>

namespace velmora {

// Only files are counted, never directories; "checked" means CHECK_FULL; compressed is
// attribute 0x800 and encrypted 0x40.
struct CheckCounters {
  uint32_t fileCount = 0;
  uint32_t checkedFileCount = 0;
  uint64_t totalBytes = 0;
  uint64_t checkedBytes = 0;
  uint32_t compressedCount = 0;
  uint32_t checkedCompressedCount = 0;
  uint32_t encryptedCount = 0;
  uint32_t checkedEncryptedCount = 0;

  bool operator==(const CheckCounters&) const = default;
};

}  // namespace velmora
