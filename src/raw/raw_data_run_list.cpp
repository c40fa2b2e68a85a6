/*
 * Defines the destructor of the carved files' run list out of line.
 */
#include "raw/raw_data_run_list.h"

namespace velmora {

CRAWDataRunList::~CRAWDataRunList() = default;

}  // namespace velmora
