// Keeps deleted, lost, reconstructed and raw items.
#pragma once

#include <cstdint>

#include "filetree/file_filter.h"

namespace velmora {

class CFileStateFilter : public IFileFilter {
 public:
  explicit CFileStateFilter(uint32_t mask) : mask_(mask) {}
  // False for properties without PROP_STATE; true for every other with the all-ones mask;
  // else true when the mask has any of 0x1, 0x2, 0x4 and the file's state is not 0. The
  // browser's view of deleted files uses mask 7.
  bool Accept(IFileProperties* properties) override;

 private:
  uint32_t mask_;
};

}  // namespace velmora
