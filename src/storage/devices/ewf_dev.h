// The disk inside an EWF evidence-file set (E01, E02, ... or Ex01, ...), read through libewf.
#pragma once

#include <string>

#include "storage/devices/container_dev.h"

namespace velmora {

// Opens the segment set that `path` (any of its segment files) belongs to. The segments are
// found from the file's name by the library's own naming rules. One segment missing between
// the first and the last is stood in for (ewf_segment_gap.h): its sectors read as failed, the
// later segments' as they are. Where that cannot be done, a missing segment ends the set
// there: the sectors that the missing and later segments hold read as failed.
ContainerOpen OpenEwfDev(const std::string& path);

}  // namespace velmora
