/*
 * Accepts files whose valid state is not 0, provided the mask has a state bit; the all-ones mask
 * skips the state test.
 */
#include "filetree/file_state_filter.h"

namespace velmora {

namespace {

constexpr uint32_t kStateFilterBits = 0x7;

}  // namespace

bool CFileStateFilter::Accept(IFileProperties* properties) {
  if (properties == nullptr || (properties->GetValidFields() & PROP_STATE) == 0) {
    return false;
  }
  if (mask_ == FILTER_ACCEPT_ALL) {
    return true;
  }
  return (mask_ & kStateFilterBits) != 0 && properties->GetState() != 0;
}

}  // namespace velmora
