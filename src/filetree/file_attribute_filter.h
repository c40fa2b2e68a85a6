// Keeps files that have one of the attribute bits of its mask.
#pragma once

#include <cstdint>

#include "filetree/file_filter.h"

namespace velmora {

class CFileAttributeFilter : public IFileFilter {
 public:
  explicit CFileAttributeFilter(uint32_t mask) : mask_(mask) {}
  // False for properties without PROP_ATTRIBUTES; true for every other with the all-ones
  // mask; else true when a known attribute bit is set in both the mask and the file.
  bool Accept(IFileProperties* properties) override;

 private:
  uint32_t mask_;
};

}  // namespace velmora
