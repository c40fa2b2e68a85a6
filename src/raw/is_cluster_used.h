// Which sectors of a rebuilt volume a file still uses. The RAW tree builder leaves out carved
// files that start in such a sector: their bytes belong to a file the tree already lists.
#pragma once

#include <cstdint>

namespace velmora {

class IIsClusterUsed {
 public:
  virtual ~IIsClusterUsed() = default;
  // True when `sector` (of the scanned device) lies in a cluster that a file of the rebuilt
  // tree uses, or outside that volume's data area.
  virtual bool IsClusterUsed(int64_t sector) = 0;
};

}  // namespace velmora
