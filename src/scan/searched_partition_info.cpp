/*
 * Answers the base kind for records that do not override it.
 */
#include "scan/searched_partition_info.h"

namespace velmora {

int32_t CSearchedPartitionInfo::GetInfoKind() const { return PARTITION_INFO_BASE; }

}  // namespace velmora
