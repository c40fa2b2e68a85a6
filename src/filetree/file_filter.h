// A predicate over file properties, applied by the browser.
#pragma once

#include "filetree/file_properties.h"

namespace velmora {

class IFileFilter {
 public:
  virtual ~IFileFilter() = default;
  virtual bool Accept(IFileProperties* properties) = 0;
};

// The mask value that accepts everything.
inline constexpr uint32_t FILTER_ACCEPT_ALL = 0xFFFFFFFF;

}  // namespace velmora
