/*
 * Accepts a file whose attribute word shares a filterable bit with the mask, provided its
 * attributes are marked valid.
 */
#include "filetree/file_attribute_filter.h"

namespace velmora {

namespace {

constexpr uint32_t kFilterableAttributes = ATTR_READONLY | ATTR_HIDDEN | ATTR_SYSTEM | ATTR_VOLUME_LABEL |
                                           ATTR_DIRECTORY | ATTR_ARCHIVE | ATTR_ENCRYPTED |
                                           ATTR_REPARSE_POINT | ATTR_COMPRESSED;

}  // namespace

bool CFileAttributeFilter::Accept(IFileProperties* properties) {
  if (properties == nullptr || (properties->GetValidFields() & PROP_ATTRIBUTES) == 0) {
    return false;
  }
  // This must precede the bit test, since a file with attribute word 0 shares no bit with any
  // mask.
  if (mask_ == FILTER_ACCEPT_ALL) {
    return true;
  }
  return (mask_ & properties->GetAttributes() & kFilterableAttributes) != 0;
}

}  // namespace velmora
